#pragma once

#include "NelUpdateExit.h"

#include "engine/DeviceCheck.h"
#include "engine/EngineOutputs.h"

#include <juce_core/juce_core.h>

/** Where nelupdate tells what its check and its update did: the engine's
    outputs, and the two moments of its own, the check's outcome and the end.
    Trace lines go through the product's one standard-output trace. */
class RunReport : public EngineOutputs
{
public:
    virtual void reportCheck(const DeviceCheckOutcome& outcome) = 0;

    /** The run's end: its exit code and the text the user is left with. */
    virtual void reportResult(NelUpdateExit exit, const juce::String& text) = 0;

    void writeTraceLine(const std::string& line) override;
    void setFirstPacketRefusal(const juce::String& words) override { firstPacketRefusal = words; }

    /** What the device said when it refused the run's first packet; empty when it did not. */
    const juce::String& getFirstPacketRefusal() const { return firstPacketRefusal; }

    /** The message text last set, as the window's status line would hold it. */
    const juce::String& getLastMessageText() const { return lastMessageText; }

    /** The main text last set, which the window keeps out of sight but the run's log keeps. */
    const juce::String& getLastMainText() const { return lastMainText; }

protected:
    juce::String lastMessageText;
    juce::String lastMainText;
    juce::String firstPacketRefusal;
};

/** The device's and the file's versions, as the window shows them; empty when
    the check did not get that far. */
juce::String getCurrentVersionText(const DeviceCheckOutcome& outcome);
juce::String getLatestVersionText(const DeviceCheckOutcome& outcome);
