#pragma once

#include "engine/DeviceCheck.h"
#include "engine/UpdateSequence.h"

#include <juce_core/juce_core.h>

#include <memory>

/** What the session asks of the rest of the program, and nothing more: the
    device check, the checked ports, the update on its thread with the values
    it publishes, and the application's quit. The product's are the
    process-wide singletons (ProcessSessionServices); a test gives its own, so
    that the session's decisions are followed with no window, port or thread.
    Message thread only. */
class UpdateSessionServices
{
public:
    virtual ~UpdateSessionServices() = default;

    /** The start-up check of the application folder, its facts written to
        the run's log; its lock and ports stay held for the update. */
    virtual DeviceCheckOutcome checkDevice() = 0;

    /** Opens the ports the check chose, as the lists choose them now; false
        when they cannot be opened. */
    virtual bool openCheckedPorts(const DeviceCheckOutcome& checked, int inputChoice, int outputChoice) = 0;

    /** Starts one update of these bytes; its end comes as the bus's "FinishUpdate". */
    virtual void startUpdate(std::shared_ptr<const SystemFileImage> image, bool skipVersionCheck) = 0;

    virtual void closePorts() = 0;

    // What the update publishes, read when its action comes.
    virtual bool hasSucceeded() const = 0;
    virtual UpdateResult getResult() const = 0;
    virtual int getProgress() const = 0;
    /** Whether the device has taken part of the file: no retry then. */
    virtual bool hasProgressMoved() const = 0;
    virtual int getProgressRange() const = 0;
    virtual juce::String getMainText() const = 0;
    virtual juce::String getMessageText() const = 0;
    virtual juce::String getReportedVersion() const = 0;

    /** Why the run's log could not be written ("PATH: REASON"), and its
        PATH; both empty while it is written, or when there is none. */
    virtual juce::String getLogFailure() const = 0;
    virtual juce::String getLogFailedPath() const = 0;

    /** Asks the application to quit, which it refuses while an update runs. */
    virtual void quit() = 0;
};
