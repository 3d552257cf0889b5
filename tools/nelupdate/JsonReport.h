#pragma once

#include "RunReport.h"

#include <cstdio>

/** nelupdate's report for a script: one JSON object per line on the stream
    given, each with an "event" field: "check" (the start-up check's outcome),
    "progress", "mainText", "messageText" (the engine's outputs as the window
    gets them) and "result" (the exit code and its name, last). */
class JsonReport : public RunReport
{
public:
    explicit JsonReport(std::FILE* stream);

    void setProgress(int value) override;
    void setProgressRange(int range) override;
    void setMainText(const juce::String& text) override;
    void setMessageText(const juce::String& text) override;
    /** A "verifying" event with the seconds waited so far for the device. */
    void setVerifyingSeconds(int seconds) override;

    void reportCheck(const DeviceCheckOutcome& outcome) override;
    void reportResult(NelUpdateExit exit, const juce::String& text,
                      const juce::String& outcome = {}) override;

private:
    void write(juce::DynamicObject::Ptr event);
    juce::DynamicObject::Ptr makeEvent(const char* name) const;
    /** The text, its reason (null when the text says it all) and the run log's path. */
    void addText(juce::DynamicObject& event, const juce::String& text) const;

    std::FILE* stream;
    int progress = -1;
    int range = 0;
};

/** One JSON object of the given fields on one line, strings escaped by JUCE's writer. */
juce::String toJsonLine(const juce::var& object);
