#pragma once

#include "NelUpdateExit.h"

#include "engine/DeviceCheck.h"
#include "engine/EngineOutputs.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Where nelupdate tells what its check and its update did: the engine's
    outputs, and the two moments of its own, the check's outcome and the end.
    Trace lines go through the product's one standard-output trace. */
class RunReport : public EngineOutputs
{
public:
    virtual void reportCheck(const DeviceCheckOutcome& outcome) = 0;

    /** The run's end: its exit code, the text the user is left with, and the
        outcome's name where it is not the exit code's (check: its verdict's,
        "updateOffered"); empty: the exit code's. */
    virtual void reportResult(NelUpdateExit exit, const juce::String& text,
                              const juce::String& outcome = {}) = 0;

    void writeTraceLine(const std::string& line) override;
    /** The trace lines queued since the last wait go to standard output. */
    void passOnChanges() override;
    void setFirstPacketRefusal(const juce::String& words) override { firstPacketRefusal = words; }
    void setVerifiedVersion(const juce::String& block, const juce::String& version) override
    {
        verified.push_back({block, version});
    }

    /** A block's name and the version the device reported after the update. */
    struct VerifiedBlock
    {
        juce::String block;
        juce::String version;
    };

    /** What the device reported after the update, block by block; empty when
        it was not asked or did not answer. */
    const std::vector<VerifiedBlock>& getVerified() const { return verified; }

    /** What the device said when it refused the run's first packet; empty when it did not. */
    const juce::String& getFirstPacketRefusal() const { return firstPacketRefusal; }

    /** The message text last set, as the window's status line would hold it. */
    const juce::String& getLastMessageText() const { return lastMessageText; }

    /** The main text last set, which the window keeps out of sight but the run's log keeps. */
    const juce::String& getLastMainText() const { return lastMainText; }

    /** The other system files of the folder searched, which the check passed
        by for the one it took; reportCheck names them. */
    void setPassedBy(const juce::Array<juce::File>& files) { passedBy = files; }

    /** Where each block of the file to install starts in it: the progress
        then names the block it is in. */
    void setBlockStarts(std::vector<int64_t> starts) { blockStarts = std::move(starts); }

    /** The run's log file, which reportResult names; none when no log could be written. */
    void setLogFile(const juce::File& file) { logFile = file; }

    /** The FILE the command line named; none when the check searched the program's folder. */
    void setGivenFile(const juce::File& file) { givenFile = file; }

    /** Why the check ended as it did when its verdict does not say it (the
        system file's refusal, no MIDI system); reportResult gives it as the reason. */
    void setCheckReason(const juce::String& reason) { checkReason = reason; }

protected:
    /** The block (from 1) of a position in the file; 0 when the blocks are not known. */
    int getBlockAt(int64_t position) const;
    int getBlockCount() const { return static_cast<int>(blockStarts.size()); }

    /** Why the run ended as it did, when the result's text does not already
        say it: the device's words on refusing the first packet, else the
        check's reason, else the engine's last message; empty when there is
        nothing more to say. */
    juce::String getReason(const juce::String& resultText) const;

    juce::Array<juce::File> passedBy;
    std::vector<int64_t> blockStarts;
    juce::File logFile;
    juce::File givenFile;
    juce::String checkReason;
    juce::String lastMessageText;
    juce::String lastMainText;
    juce::String firstPacketRefusal;
    std::vector<VerifiedBlock> verified;
};

/** What nelupdate says of a check that offers the update (the window shows the button). */
constexpr const char* updateOfferedText = "An update is offered.";

/** The device's and the file's versions, as the window shows them; empty when
    the check did not get that far. */
juce::String getCurrentVersionText(const DeviceCheckOutcome& outcome);
juce::String getLatestVersionText(const DeviceCheckOutcome& outcome);
