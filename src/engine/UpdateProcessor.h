#pragma once

#include "core/ActionBatch.h"
#include "core/Singleton.h"
#include "engine/EngineOutputs.h"
#include "engine/UpdateSequence.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <string>

/** Runs one update per start on the "Update Thread", keeps the engine's latest
    texts and progress, and announces each change as an action on the bus: the
    window's outputs of the engine. The changes of one packet (its texts and
    progress) travel to the message thread in one post, each still its own
    action there. Its trace lines go to standard output. */
class UpdateProcessor : public juce::Thread,
                        public juce::DeletedAtShutdown,
                        public Singleton<UpdateProcessor>,
                        public EngineOutputs
{
public:
    UpdateProcessor();
    ~UpdateProcessor() override;

    void run() override;

    // For the window, on the message thread.
    /** The bytes the next update installs: the check's image of the file. */
    void setSystemImage(std::shared_ptr<const SystemFileImage> image);
    void setSkipVersionCheck(bool skip);

    /** Starts one update on the update thread. The update counts as running
        from here on, so that a quit request that comes before the thread is
        scheduled is refused too. False, starting nothing, while an update
        runs; when no thread can be made, "FinishUpdate" follows unsucceeded. */
    bool startUpdate();

    bool isUpdating() const { return updating.load(); }
    bool hasSucceeded() const { return succeeded.load(); }
    /** Whether the bar of the update running, or of the last one, moved off
        zero: the device has taken part of the file, and there is no going
        back. The window then offers no new try, only "exit", and the log
        says so of a failure. */
    bool hasProgressMoved() const { return progressMoved.load(); }

    /** The last update's result; "stopped" before the first. */
    UpdateResult getResult() const { return result.load(); }

    /** Where the trace lines of the next updates go instead of standard
        output, for as long as the process context lasts; for the message
        thread, while no update runs. */
    void setTraceWriter(std::function<void(const std::string&)> writer);
    int getProgress() const;
    int getProgressRange() const;
    juce::String getMainText() const;
    juce::String getMessageText() const;
    /** The version the device reported of the file's first block after the
        last update, as its current version; empty when it was not asked or
        did not answer. */
    juce::String getReportedVersion() const;

    // The engine's outputs, on the update thread: each stores, then gathers its action.
    void setProgress(int value) override;
    void setProgressRange(int range) override;
    void setMainText(const juce::String& text) override;
    void setMessageText(const juce::String& text) override;
    void writeTraceLine(const std::string& line) override;
    void setVerifiedVersion(const juce::String& block, const juce::String& version) override;
    /** Posts the changes gathered since the last wait and passes on the
        trace lines queued for standard output. */
    void passOnChanges() override;

private:
    std::shared_ptr<const SystemFileImage> getSystemImage() const;
    void announce(const juce::String& action);

    std::atomic<bool> updating{false};
    std::atomic<bool> succeeded{false};
    std::atomic<bool> progressMoved{false};
    std::atomic<bool> skipVersionCheck{false};
    std::atomic<UpdateResult> result{UpdateResult::stopped};
    std::shared_ptr<const SystemFileImage> systemImage;
    int progress = 0;
    int progressRange = 0;
    juce::String mainText;
    juce::String messageText;
    juce::String reportedVersion;

    // Guards the published values above, which the update thread writes while
    // the message thread reads them.
    juce::CriticalSection valuesLock;
    ActionBatch changes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateProcessor)
};
