#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Where the engine reports a device check or an update: the window, a
    command line or a test each give their own. The engine calls it on the
    thread it runs on. */
class EngineOutputs
{
public:
    virtual ~EngineOutputs() = default;

    /** The progress bar's position and its range, in bytes of the file. */
    virtual void setProgress(int value) = 0;
    virtual void setProgressRange(int range) = 0;

    /** The short line on what the engine is doing ("Now Updating..."). */
    virtual void setMainText(const juce::String& text) = 0;

    /** The message to the user: waiting, errors, the final result. */
    virtual void setMessageText(const juce::String& text) = 0;

    /** One trace line, without its line end, byte for byte as the engine
        wrote it (texts of a file or a device may hold any 8-bit byte). */
    virtual void writeTraceLine(const std::string& line) = 0;

    /** The device's own words when it refused the run's very first packet;
        the message text then says "The update already finished." instead, as
        the window shows it. Those who tell a script apart keep them. */
    virtual void setFirstPacketRefusal(const juce::String& words) { juce::ignoreUnused(words); }

    /** After an update, the version the device reported it runs of one
        block (its "[Verify]" trace line says the same). */
    virtual void setVerifiedVersion(const juce::String& block, const juce::String& version)
    {
        juce::ignoreUnused(block, version);
    }

    /** While the device is looked for after its update: the whole seconds
        waited so far, once for each. */
    virtual void setVerifyingSeconds(int seconds) { juce::ignoreUnused(seconds); }

    /** The engine is about to wait (for a reply or a pause): outputs that
        gather their changes pass them on now. By default each output has
        passed on its change at once and there is nothing to do. */
    virtual void passOnChanges() {}
};
