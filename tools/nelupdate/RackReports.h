#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>
#include <vector>

/** What install --all knows of one device: its key, and once its child has
    ended, how it ended. */
struct RackDeviceEnd
{
    juce::String key;
    juce::String outcome;
    int exitCode = -1;
    juce::String text;
    /** Its result's reason and its log's path, as its JSON result gave them; empty when it gave none. */
    juce::String reason;
    juce::String log;
    /** How many blocks the device reported its version of after the update. */
    int verifiedBlocks = 0;
};

/** How many devices of a rack ended each way, as its summary counts them:
    verified (installed, and the device runs the file), installed without
    asking the device again (--no-verify), not taken, not verified, already
    installed, and any other failure. */
struct RackCounts
{
    int verified = 0;
    int installed = 0;
    int notTaken = 0;
    int unverified = 0;
    int alreadyInstalled = 0;
    int failed = 0;
};

RackCounts countRackEnds(const std::vector<RackDeviceEnd>& ends);

/** Where install --all tells what its children do. Every call comes under
    the rack's one lock, so that lines of two children never mix. */
class RackReport
{
public:
    virtual ~RackReport() = default;

    /** The devices, before any child starts. */
    virtual void begin(const juce::StringArray& keys) = 0;

    /** One JSON object a child wrote (check, progress, texts, result). */
    virtual void childEvent(size_t child, const juce::var& event) = 0;

    /** One line a child wrote on standard error (its trace, under --json). */
    virtual void childErrorLine(size_t child, const juce::String& line) = 0;

    /** Every child has ended; exitCode is the run's. */
    virtual void summary(const std::vector<RackDeviceEnd>& ends, int exitCode) = 0;

protected:
    juce::StringArray deviceKeys;
};

/** For a script: each child's JSON lines on the stream with a "device" field
    after "event", its trace on standard error behind its key, and a last
    line {"event": "summary", "devices": [{"device", "outcome", "exitCode"}], "counts":
    {"verified", "installed", "notTaken", "unverified", "alreadyInstalled", "failed"}, "exitCode"}. */
std::unique_ptr<RackReport> makeJsonRackReport(std::FILE* stream);

/** For a person, on standard error: one progress line per device (redrawn
    on a terminal, each cut to its width; otherwise a line at every tenth),
    then a table of how each ended, with the reason and the log of each
    device that failed; the children's trace goes to standard output behind
    their keys, unless showTrace is false. When the trace goes to the terminal
    the lines are redrawn on (sharedTerminal), they make way for each trace
    line and are drawn again below it. */
std::unique_ptr<RackReport> makeConsoleRackReport(bool redrawn, int terminalWidth, bool showTrace = true,
                                                  bool sharedTerminal = false);
