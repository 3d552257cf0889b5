#pragma once

#include "engine/EngineOutputs.h"

#include <mutex>
#include <string>
#include <vector>

/** One output the engine made, in the order it made them. */
struct OutputEvent
{
    enum Kind
    {
        range,
        progress,
        mainText,
        messageText
    };

    Kind kind = progress;
    int value = 0;
    std::string text;

    bool operator==(const OutputEvent& other) const
    {
        return kind == other.kind && value == other.value && text == other.text;
    }
};

OutputEvent rangeEvent(int value);
OutputEvent progressEvent(int value);
OutputEvent mainEvent(const std::string& text);
OutputEvent messageEvent(const std::string& text);

std::ostream& operator<<(std::ostream& stream, const OutputEvent& event);

/** Outputs that keep every call, where the window keeps only the latest
    value, and every trace line. Safe to call from any thread. */
class RecordingOutputs : public EngineOutputs
{
public:
    void setProgress(int value) override;
    void setProgressRange(int range) override;
    void setMainText(const juce::String& text) override;
    void setMessageText(const juce::String& text) override;
    void writeTraceLine(const std::string& line) override;
    void setVerifiedVersion(const juce::String& block, const juce::String& version) override;
    void setVerifyingSeconds(int seconds) override;

    /** Each block's version as the device reported it after the update,
        "BLOCK M.mm", since the last take. */
    std::vector<std::string> takeVerified();

    /** The seconds of each report while the device was looked for, since the last take. */
    std::vector<int> takeVerifyingSeconds();

    /** Every output other than the trace since the last take, in order. */
    std::vector<OutputEvent> takeEvents();

    /** The trace lines since the last take, each with its line end, as
        standard output would have shown them. */
    std::string takeTrace();

private:
    void record(OutputEvent event);

    std::mutex lock;
    std::vector<OutputEvent> events;
    std::string trace;
    std::vector<std::string> verified;
    std::vector<int> verifyingSeconds;
};
