/*
 * Writes the log of one run: an opening, labelled facts and time-stamped trace lines. Each line is
 * escaped and appended to waiting under lock; handOver() swaps that buffer out and writes it under
 * streamLock, so a slow disk does not hold up threads that only add lines. A background thread
 * hands over at intervals or when woken, while facts are handed over by their caller. Trace lines
 * are held until beginTrace(), so that facts written before it come first. The first failure ends
 * the writing for good.
 */
#include "core/RunLog.h"

#include "core/PrintableText.h"
#include "core/ProcessContext.h"
#include "core/Version.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#if JUCE_WINDOWS
#include <process.h>
#else
#include <unistd.h>
#endif

namespace
{
// Names begin with the start time in UTC, to the millisecond, so that they
// sort in the order of the runs whatever the time zone or daylight saving did
// in between; the process number keeps two runs of the same millisecond apart.
const char* const logNameShape = "0000-00-00_00-00-00-000_";

/** True for a name this class gives: a '0' of the shape stands for any digit. */
bool isRunLogName(const juce::String& name)
{
    // deleteOldLogs() chooses files by this test, so a file such as notes.log must not pass.
    // Between the shape and the .log ending nothing is checked: the process number and a possible
    // -2 stand there.
    const juce::String shape(logNameShape);
    if (name.length() <= shape.length() || !name.endsWith(".log"))
        return false;

    for (int i = 0; i < shape.length(); ++i)
        if (shape[i] == '0' ? !juce::CharacterFunctions::isDigit(name[i]) : name[i] != shape[i])
            return false;

    return true;
}

// Lines of a check that never calls beginTrace() are not held without end.
constexpr size_t maximumHeldLines = 10000;

// Beyond this many bytes waiting, the hand-over thread is woken at once; at the
// bound, lines are dropped (and counted) until the operating system takes them.
constexpr size_t earlyHandOverBytes = 64 * 1024;
constexpr size_t maximumWaitingBytes = 4 * 1024 * 1024;

int getProcessNumber()
{
#if JUCE_WINDOWS
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

juce::String getNameStem(juce::Time start)
{
    const auto milliseconds = start.toMilliseconds();
    const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
#if JUCE_WINDOWS
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char stem[64] = {};
    // tm_year counts from 1900 and tm_mon from 0. Zero-padded fields give the fixed width that
    // isRunLogName() compares and make the order of names the order of times.
    std::snprintf(stem, sizeof(stem), "%04d-%02d-%02d_%02d-%02d-%02d-%03d_%d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000), getProcessNumber());
    return stem;
}

/** A trace line's stamp up to its milliseconds, in local time: "14:03:27." */
std::string getClockSeconds(juce::Time time)
{
    return time.formatted("%H:%M:%S.").toStdString();
}

juce::String getOperatingSystem()
{
    return juce::SystemStats::getOperatingSystemName() +
           (juce::SystemStats::isOperatingSystem64Bit() ? ", 64-bit" : ", 32-bit");
}
} // namespace

RunLog::RunLog(const juce::File& folder, const juce::String& programName)
    : RunLog(folder, programName, Place::newFileInFolder)
{
}

RunLog::RunLog(const juce::File& placeGiven, const juce::String& programName, Place place)
    : program(programName)
{
    open(placeGiven, programName, place);
    // Handed over before the thread starts, so that a first write that fails is already known to
    // isWriting() below and no thread is started for it.
    handOver(false);
    if (isWriting())
        handOverThread = std::thread([this] { handOverEverySecond(); });
}

RunLog::~RunLog()
{
    // Releases the lines still held, for a run that ended without beginning its trace.
    beginTrace();
    // Set before the signal, so that the woken thread sees it and leaves its loop. The last
    // handover follows the join and takes to disk whatever is still waiting.
    closing = true;
    wake.signal();
    if (handOverThread.joinable())
        handOverThread.join();
    handOver(true);
}

void RunLog::handOverEverySecond()
{
    while (!closing)
    {
        // Ends early when a trace line finds enough bytes waiting or the destructor signals.
        wake.wait(handOverIntervalMs);
        handOver(false);
    }
}

void RunLog::sync()
{
    handOver(true);
}

void RunLog::handOver(bool toDisk)
{
    // Held across both the swap and the write, so that two threads handing over at once cannot
    // write their blocks in the wrong order. The order is streamLock, then lock: a caller that
    // already held lock could deadlock here.
    const juce::ScopedLock streamScope(streamLock);
    std::string taken;
    {
        const juce::ScopedLock scope(lock);
        // This also protects the write below: a log whose folder could not be made has no stream
        // at all.
        if (failed)
            return;
        taken.swap(waiting);
    }

    bool written = true;
    if (!taken.empty())
    {
        written = stream->write(taken.data(), taken.size());
        // Outlives this call, so that bytes written by an earlier handOver(false) are still
        // flushed by the next call that asks for the disk.
        unsynced = true;
    }
    // JUCE's flush is the fsync: the stream keeps no buffer of its own.
    if (written && toDisk && unsynced)
    {
        stream->flush();
        unsynced = false;
    }

    if (!written || stream->getStatus().failed())
    {
        // A write the file took only part of leaves no error of the system.
        auto reason = stream->getStatus().getErrorMessage();
        if (reason.isEmpty())
            reason = "Write cut short (disk full?)";
        const juce::ScopedLock scope(lock);
        fail(file, reason);
    }
}

void RunLog::open(const juce::File& placeGiven, const juce::String& programName, Place place)
{
    const juce::ScopedLock scope(lock);
    const auto start = juce::Time::getCurrentTime();
    if (place == Place::thisFile)
    {
        file = placeGiven;
        stream = std::make_unique<juce::FileOutputStream>(file, 0);
        // FileOutputStream opens an existing file at its end, so going back to 0 and truncating is
        // what makes the new log replace the old content.
        if (stream->openedOk() && stream->setPosition(0) && !stream->truncate().failed())
            return writeOpening(programName, start);

        const auto failedFile = file;
        file = juce::File();
        return fail(failedFile, stream->getStatus().getErrorMessage());
    }

    const auto& folder = placeGiven;

    const auto made = folder.createDirectory();
    if (made.failed())
        return fail(folder, made.getErrorMessage());

    const auto stem = getNameStem(start);
    file = folder.getChildFile(stem + ".log");
    // A second log with the same stem ends in -2.log, a third in -3.log.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile(stem + "-" + juce::String(n) + ".log");

    // Unbuffered: every write reaches the operating system, and a flush only syncs.
    stream = std::make_unique<juce::FileOutputStream>(file, 0);
    if (stream->failedToOpen())
    {
        const auto failedFile = file;
        file = juce::File();
        return fail(failedFile, stream->getStatus().getErrorMessage());
    }

    writeOpening(programName, start);
    deleteOldLogs(folder);
}

void RunLog::writeOpening(const juce::String& programName, juce::Time start)
{
    writeLine(programName + " " + getVersionString());
    writeLine("Started: " + start.toISO8601(true));
    writeLine("Operating system: " + getOperatingSystem());
}

void RunLog::deleteOldLogs(const juce::File& folder) const
{
    juce::Array<juce::File> logs;
    for (const auto& child : folder.findChildFiles(juce::File::findFiles, false, "*.log"))
        if (isRunLogName(child.getFileName()))
            logs.add(child);

    // Newest first, so the indexes from keptRuns on are the oldest: with 3 kept out of 5, indexes
    // 3 and 4 go. The current log is spared even when a clock set back sorts it among those.
    std::sort(logs.begin(), logs.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() > b.getFileName(); });

    // A log that cannot be deleted is only one more kept.
    for (int i = keptRuns; i < logs.size(); ++i)
        if (logs[i] != file)
            logs[i].deleteFile();
}

bool RunLog::isWriting() const
{
    const juce::ScopedLock scope(lock);
    return !failed;
}

juce::String RunLog::getFailure() const
{
    const juce::ScopedLock scope(lock);
    return failed ? failedPath + ": " + failureReason : juce::String();
}

juce::String RunLog::getFailedPath() const
{
    const juce::ScopedLock scope(lock);
    return failedPath;
}

juce::String RunLog::getFailureReason() const
{
    const juce::ScopedLock scope(lock);
    return failureReason;
}

juce::File RunLog::getFile() const
{
    const juce::ScopedLock scope(lock);
    return file;
}

void RunLog::writeFact(const juce::String& label, const juce::String& value)
{
    {
        const juce::ScopedLock scope(lock);
        writeLine(label + ": " + value);
    }
    // Called after the block has released lock, to keep the lock order of handOver().
    handOver(false);
}

void RunLog::writePortList(const juce::String& label, const juce::StringArray& names)
{
    {
        // Held for the whole list, so that no other thread's line lands between its entries.
        const juce::ScopedLock scope(lock);
        if (names.isEmpty())
            writeLine(label + ": none");
        else
            writeLine(label + ":");
        for (int i = 0; i < names.size(); ++i)
            writeLine("  " + juce::String(i) + ": " + names[i]);
    }
    handOver(false);
}

void RunLog::writeFileFacts(const juce::String& label, const juce::File& fileToDescribe,
                            const juce::MemoryBlock* bytes)
{
    // Hashed before the lock: a large file does not hold up the trace.
    const auto hash = bytes != nullptr ? juce::SHA256(*bytes).toHexString() : juce::String();

    {
        const juce::ScopedLock scope(lock);
        if (bytes == nullptr)
            writeLine(label + ": " + fileToDescribe.getFullPathName() + " (cannot be read)");
        else
        {
            writeLine(label + ": " + fileToDescribe.getFullPathName());
            writeLine(label + " size: " + juce::String(static_cast<juce::int64>(bytes->getSize())) +
                      " bytes");
            writeLine(label + " SHA-256: " + hash);
        }
    }
    handOver(false);
}

void RunLog::writeTraceLine(const std::string& line)
{
    // Taken on arrival, so that a held line shows when it came and not when it was written.
    const auto now = juce::Time::getCurrentTime();
    bool wakeHandOver = false;
    {
        const juce::ScopedLock scope(lock);
        if (failed)
            return;

        // With 10000 lines held, the next one begins the trace itself: the held lines go out
        // first, then this one, so the order stays. beginTrace() takes lock again, which
        // juce::CriticalSection allows on the same thread.
        if (traceBegun || heldLines.size() >= maximumHeldLines)
        {
            beginTrace();
            writeStampedLine(now, line);
        }
        else
            heldLines.emplace_back(now, line);
        wakeHandOver = waiting.size() >= earlyHandOverBytes;
    }
    // Signalled outside lock, so that the woken thread does not at once wait for this one.
    if (wakeHandOver)
        wake.signal();
}

void RunLog::beginTrace()
{
    const juce::ScopedLock scope(lock);
    // From now on lines skip the holding list; a second call finds it empty and writes nothing.
    traceBegun = true;
    for (const auto& [time, line] : heldLines)
        writeStampedLine(time, line);

    heldLines.clear();
}

void RunLog::writeStampedLine(juce::Time time, const std::string& line)
{
    // Times before 1970 never come from the clock.
    const auto milliseconds = std::max<juce::int64>(time.toMilliseconds(), 0);
    const auto second = milliseconds / 1000;
    // Lines of the same second reuse the formatted text, and only the milliseconds are new:
    // 1234567 gives second 1234 and the ending 567.
    if (second != stampSecond)
    {
        stampSecond = second;
        stampSeconds = getClockSeconds(time);
    }
    char stamp[16] = {};
    // A stamp such as "14:03:27.045 " has 13 characters and fits in 16 with its final zero.
    std::snprintf(stamp, sizeof(stamp), "%s%03d ", stampSeconds.c_str(),
                  static_cast<int>(milliseconds % 1000));
    writeBytes(stamp, line);
}

void RunLog::writeLine(const juce::String& line)
{
    writeBytes("", line.toStdString());
}

void RunLog::writeBytes(const char* stamp, const std::string& bytes)
{
    if (failed)
        return;

    // One buffer reused from line to line saves allocations; it is shared, so callers must hold
    // lock.
    auto& line = escapedLine;
    line.assign(stamp);
    appendControlsEscaped(line, bytes.data(), bytes.size());
    // The 1 is the line feed. The bound is 4194304 bytes: with 4194300 waiting, a line of 3 still
    // fits and a line of 4 is dropped.
    if (waiting.size() + line.size() + 1 > maximumWaitingBytes)
    {
        ++linesLost;
        return;
    }
    // The first line that fits again is preceded by the count, so the gap shows at its place in
    // the log.
    if (linesLost > 0)
    {
        waiting += "[Log] " + std::to_string(linesLost) + " lines lost: the disk took nothing for too long\n";
        linesLost = 0;
    }
    waiting.append(line).push_back('\n');
}

void RunLog::fail(const juce::File& place, const juce::String& reason)
{
    // The first failure keeps its path and reason, and the message below is printed once.
    if (failed)
        return;

    failed = true;
    failedPath = place.getFullPathName();
    failureReason = reason;
    std::fprintf(stderr, "%s: the log of this run cannot be written (%s: %s); the run goes on without it\n",
                 program.toRawUTF8(), failedPath.toRawUTF8(), reason.toRawUTF8());
    std::fflush(stderr);
}

void RunLog::setCurrent(RunLog* log)
{
    // A log that stops being current has had its run's last trace line.
    RunLog* const previous = getProcessContext().runLog.exchange(log);
    // Synced after the exchange, when getCurrent() no longer returns this log. Setting the same
    // log again syncs nothing.
    if (previous != nullptr && previous != log)
        previous->sync();
}

RunLog* RunLog::getCurrent()
{
    return getProcessContext().runLog;
}
