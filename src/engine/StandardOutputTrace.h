#pragma once

#include "engine/EngineOutputs.h"

#include <functional>

/** The product's trace: every trace line of its check and its updates reaches
    standard output and nowhere else, and the log of the run
    (RunLog::getCurrent()), when there is one. As outputs, it keeps the trace
    and lets every other output go: the start-up check shows its outcome
    instead.

    Standard output is written by a thread of the trace's own, so that a
    reader that pauses (a terminal held, a pipe not read) never holds up an
    exchange with the device: lines wait in memory, in order, and what does
    not fit there is counted and said once the reader goes on.

    A line does not wake that thread: the engine passes its lines on where it
    is about to wait (passOn), and the thread writes whatever waits in one
    go, so that an update costs one wake-up and one write per packet, not
    per line. A line nobody passes on goes out by itself after longestHoldMs. */
class StandardOutputTrace : public EngineOutputs
{
public:
    /** Hands the line to the run's log, then queues it and its line end for
        standard output; the writer is not woken for it. */
    static void write(const std::string& line);

    /** The lines queued so far go to standard output now (in one write, the
        reader willing), without waiting for them to be written. Cheap when
        nothing waits. */
    static void passOn();

    /** Returns once every line queued so far is written and flushed. Runs by
        itself at the end of the process. */
    static void flush();

    /** Whether the lines go to standard output as well as to the log (they
        do until told otherwise). A program whose standard output is the
        terminal on which it redraws a progress line may keep its trace off
        it; the log still has every line. */
    static void setShownOnStandardOutput(bool shown);

    /** Something that shares standard output's terminal and redraws a line
        on it (a progress bar): it clears its line before the writer's
        thread writes and draws it again after, so that no trace line lands
        inside it. Called on the writer's thread, once per write. */
    class TerminalSharer
    {
    public:
        virtual ~TerminalSharer() = default;
        virtual void aroundTraceWrite(const std::function<void()>& writeTrace) = 0;
    };

    /** The sharer around every later write; null for none. Returns once no
        write runs inside the sharer that was set before, so that it may go. */
    static void setTerminalSharer(TerminalSharer* sharer);

    /** How many bytes of lines may wait for a reader. */
    static constexpr size_t maxWaitingBytes = 16 * 1024 * 1024;

    /** How long a queued line may wait for a passOn before it is written anyway. */
    static constexpr int longestHoldMs = 100;

    void setProgress(int) override {}
    void setProgressRange(int) override {}
    void setMainText(const juce::String&) override {}
    void setMessageText(const juce::String&) override {}
    void writeTraceLine(const std::string& line) override { write(line); }
    void passOnChanges() override { passOn(); }
};
