#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** The log of one run of a program, for the owner to send to support: one
    file in a folder of logs, named by the time the run started, so that the
    names sort in the order of the runs. It opens with the program and its
    version, the start time and the operating system; the program adds facts
    ("label: value" lines) and its trace lines, each with the time it came.

    Trace lines come often (two a packet) and wait in memory: a thread of the
    log's own hands them to the operating system within a second, so that a
    line never waits for the disk; a fact, and everything before it, is handed
    over at once. The disk itself is synced only by sync() and at the end:
    a crash of the program keeps what the operating system was given, a power
    cut loses no more than the last seconds.

    A log that cannot be written changes nothing else: the first failure (the
    folder, the file, a later write) is said once on standard error, and from
    then on nothing is written. Every call may come from any thread. */
class RunLog
{
public:
    /** A folder keeps the logs of this many runs; a new run deletes the oldest. */
    static constexpr int keptRuns = 20;

    /** Opens a new file in folder (made when missing), writes the opening and
        deletes the oldest logs beyond keptRuns. programName begins the
        opening and the line on standard error. */
    RunLog(const juce::File& folder, const juce::String& programName);

    /** Where a log goes: a new file in a folder of logs, or the one file named. */
    enum class Place
    {
        newFileInFolder,
        thisFile
    };

    /** With Place::thisFile: writes to that file, replacing what it held,
        and deletes no other; its folder must exist. */
    RunLog(const juce::File& placeGiven, const juce::String& programName, Place place);
    ~RunLog();

    /** False once the log could not be written. */
    bool isWriting() const;

    /** Why the log could not be written, its path first ("PATH: REASON"), as
        standard error was told; empty while it is written. */
    juce::String getFailure() const;

    /** The two parts of getFailure(): the file or folder that could not be
        written, and the operating system's reason. A window that must shorten
        the line shortens the path and keeps the reason. */
    juce::String getFailedPath() const;
    juce::String getFailureReason() const;

    /** The file of this run; empty when none could be made. */
    juce::File getFile() const;

    /** One line "label: value". */
    void writeFact(const juce::String& label, const juce::String& value);

    /** "label:" and a line per name with its number in the list ("  0: name"),
        or "label: none". */
    void writePortList(const juce::String& label, const juce::StringArray& names);

    /** The file's path, then the size and SHA-256 of its bytes as they were
        read (those judged and installed), or that it could not be read (null). */
    void writeFileFacts(const juce::String& label, const juce::File& file, const juce::MemoryBlock* bytes);

    /** One trace line, its bytes as they are, after the time it came. Lines
        that come before beginTrace() are held and written there, so that the
        facts a program learns only at the end of its first step (the ports
        and the file its check chose) still come before the trace. */
    void writeTraceLine(const std::string& line);

    /** Writes the held trace lines; later ones are written as they come. */
    void beginTrace();

    /** Hands every line so far to the operating system and waits until the
        disk has them: for the end of a run and a failure's last line. */
    void sync();

    /** How long a trace line may wait in memory before the operating system has it. */
    static constexpr int handOverIntervalMs = 1000;

    /** The log of this process's run (kept in its ProcessContext), that its trace and its outcomes go to;
        null when there is none. Set before the first trace line and cleared
        after the last; the log that stops being current is synced. */
    static void setCurrent(RunLog* log);
    static RunLog* getCurrent();

private:
    void open(const juce::File& placeGiven, const juce::String& programName, Place place);
    void writeOpening(const juce::String& programName, juce::Time start);
    void deleteOldLogs(const juce::File& folder) const;
    void writeLine(const juce::String& line);
    void writeBytes(const char* stamp, const std::string& bytes);
    void writeStampedLine(juce::Time time, const std::string& line);
    void fail(const juce::File& place, const juce::String& reason);
    void handOver(bool toDisk);
    void handOverEverySecond();

    juce::String program;
    juce::File file;
    bool failed = false;
    juce::String failedPath;
    juce::String failureReason;
    bool traceBegun = false;
    std::vector<std::pair<juce::Time, std::string>> heldLines;
    // Lines not yet handed to the operating system, and those dropped while
    // the operating system took nothing and the waiting ones filled their bound.
    std::string waiting;
    size_t linesLost = 0;
    // The line being written, escaped: kept, so that a trace line takes no
    // allocation of its own.
    std::string escapedLine;
    // The stamp's hours, minutes and seconds, for the second they were
    // formatted for: formatting the local time is most of a line's cost.
    juce::int64 stampSecond = -1;
    std::string stampSeconds;
    // Guards everything above; never held while the file is written.
    juce::CriticalSection lock;

    // The file, and whether it holds bytes not synced yet; only the one
    // handing over (handOver) touches them.
    std::unique_ptr<juce::FileOutputStream> stream;
    bool unsynced = false;
    juce::CriticalSection streamLock;

    std::atomic<bool> closing{false};
    juce::WaitableEvent wake;
    std::thread handOverThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RunLog)
};
