/*
 * Runs an install as one child process for each listed device, and turns what the children write
 * into one report and one exit code. runRackInstall lists the devices, asks once and hands them to
 * a Rack, which starts the children in list order. Two threads per child read its two output
 * streams, cut them into lines and pass these on; check and result lines also change what the rack
 * knows of that child. While the threads run, one mutex covers the children's state and the
 * report. The summary comes after all threads are joined.
 */
#include "RackInstall.h"

#include "InstallQuestion.h"
#include "InterruptGuard.h"
#include "JsonWords.h"
#include "NelUpdateExit.h"
#include "RackReports.h"
#include "ReportChoice.h"
#include "SpawnedChild.h"

#include "engine/DeviceCheck.h"
#include "engine/DeviceList.h"
#include "midi/MidiPortBackend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace
{
// A line longer than this is passed on in pieces: nothing a child writes is held unbounded.
constexpr size_t longestLine = 64 * 1024;
constexpr size_t readSize = 4096;
// The longest wait for a child's start-up check before the next child starts
// anyway: a check ends within a few seconds, even unanswered.
constexpr auto longestCheckWait = std::chrono::seconds(15);

// One slot per device, at the same index as in devices. The vector gets its full size in the
// constructor and keeps it, so threads may hold an index or a reference into it.
struct RackChild
{
    // Null until start() has stored it, and still null afterwards when the child could not be
    // started.
    std::unique_ptr<SpawnedChild> process;
    // Counted in updatingCount while true, so change it through setUpdating only.
    bool updating = false;
    // Its start-up check is over (its check or result line came, or it ended).
    bool checked = false;
    RackDeviceEnd end;
};

// Owns the children and the state their threads share. takeEvent, setUpdating and markChecked
// expect the caller to hold the lock; they must not take it themselves, as a std::mutex cannot be
// locked twice by one thread.
class Rack
{
public:
    Rack(std::vector<ListedDevice> listed, RackReport& reportToUse)
        : devices(std::move(listed)), report(reportToUse), children(devices.size())
    {
        juce::StringArray keys;
        for (size_t i = 0; i < devices.size(); ++i)
        {
            keys.add(devices[i].key);
            children[i].end.key = devices[i].key;
        }
        // The keys go in the order of devices, so the index given with each later call finds the
        // right key.
        report.begin(keys);
    }

    int run(const NelUpdateRequest& request, const ChildLaunch& launch);

    // From the interrupt guard's thread: no update runs, the program ends.
    void passOnEndRequest(int signalNumber)
    {
        // start() may be storing a process on the main thread meanwhile; children not started yet
        // are null and skipped.
        const std::lock_guard<std::mutex> hold(lock);
        for (auto& child : children)
            if (child.process != nullptr)
                child.process->passOnEndRequest(signalNumber);
    }

private:
    void start(size_t index, const NelUpdateRequest& request, const ChildLaunch& launch);
    void readLines(size_t index, SpawnedChild::Stream stream);
    void takeLine(size_t index, SpawnedChild::Stream stream, const juce::String& line);
    void takeEvent(size_t index, const juce::var& event);
    void setUpdating(RackChild& child, bool updating);
    void finish(size_t index, int exitCode);
    void markChecked(RackChild& child);
    void awaitCheck(size_t index);
    int exitCodeOfRun() const;

    std::vector<ListedDevice> devices;
    RackReport& report;
    std::vector<RackChild> children;
    std::mutex lock;
    std::condition_variable checkOver;
    // How many children have updating set; the guard below exists exactly while this is above 0.
    int updatingCount = 0;
    std::optional<ScopedUpdateInProgress> updateGuard;
};

// The interrupt hook takes only a signal number, so it finds its rack here.
std::atomic<Rack*> runningRack{nullptr};

void passOnToRack(int signalNumber)
{
    if (auto* rack = runningRack.load())
        rack->passOnEndRequest(signalNumber);
}

/** What one child is asked: this run's install for its device alone, without
    asking (the parent asked once for all), in JSON lines for the parent to read. */
NelUpdateRequest childRequest(const NelUpdateRequest& request, const juce::String& key)
{
    auto child = request;
    child.deviceKey = key;
    child.yes = child.json = true;
    // A child's trace goes to standard error under --json, and the parent shows it or not.
    child.all = child.trace = false;
    return child;
}

// The request is written back as a command line, so an option reaches the children only if
// writeNelUpdateCommandLine writes it.
juce::StringArray childArguments(const NelUpdateRequest& request, const ChildLaunch& launch,
                                 const juce::String& key)
{
    auto arguments = launch.argumentsBefore;
    arguments.addArray(writeNelUpdateCommandLine(childRequest(request, key)));
    return arguments;
}

void Rack::start(size_t index, const NelUpdateRequest& request, const ChildLaunch& launch)
{
    const auto executable = launch.executable != juce::File()
                                ? launch.executable
                                : juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    // Started before the lock is taken, so the readers of earlier children are not held up
    // meanwhile.
    auto process = SpawnedChild::start(executable, childArguments(request, launch, devices[index].key));

    const std::lock_guard<std::mutex> hold(lock);
    children[index].process = std::move(process);
}

// Reads one stream to its end, which a read of 0 bytes marks. "ab\ncd" and then the end give the
// lines "ab" and "cd": the rest without a newline still counts as a line.
void Rack::readLines(size_t index, SpawnedChild::Stream stream)
{
    // Needs no lock: the pointer was stored before this thread began and is not changed again.
    auto& process = *children[index].process;
    std::string pending;
    char buffer[readSize];
    for (;;)
    {
        const size_t got = process.read(stream, buffer, sizeof(buffer));
        pending.append(buffer, got);
        size_t newline = 0;
        // A piece goes out at a newline, at 64 KiB without one, or at the end of the stream. What
        // stays is below 64 KiB and a read adds at most 4096 bytes, so pending stays below 68 KiB.
        while ((newline = pending.find('\n')) != std::string::npos || pending.size() >= longestLine ||
               (got == 0 && !pending.empty()))
        {
            const size_t cut = newline != std::string::npos ? newline : std::min(pending.size(), longestLine);
            takeLine(index, stream,
                     juce::String::fromUTF8(pending.data(), (int)cut).trimCharactersAtEnd("\r"));
            // The newline goes with its line, but a piece cut for length has none: of 65600 bytes
            // without a newline, 65536 are passed on and 64 stay.
            pending.erase(0, newline != std::string::npos ? cut + 1 : cut);
        }
        if (got == 0)
            return;
    }
}

void Rack::takeLine(size_t index, SpawnedChild::Stream stream, const juce::String& line)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (stream == SpawnedChild::Stream::error)
        return report.childErrorLine(index, line);

    // A bare number or an array can parse too, but is no event, so it is shown as plain text
    // below.
    juce::var event;
    if (juce::JSON::parse(line, event).wasOk() && event.isObject())
        return takeEvent(index, event);

    // Nothing but JSON lines is expected; anything else is still shown.
    report.childErrorLine(index, line);
}

void Rack::takeEvent(size_t index, const juce::var& event)
{
    auto& child = children[index];
    const auto name = event[jsonWord::event].toString();
    // A child given --yes installs as soon as its check offers an update.
    if (name == jsonWord::check)
    {
        // Both changes happen under one hold of the lock, so the next child cannot start between
        // them.
        setUpdating(child, static_cast<bool>(event[jsonWord::updateOffered]));
        markChecked(child);
    }
    if (name == jsonWord::result)
    {
        // A child may give its result without a check line; run() must not sit out the whole wait
        // for it.
        markChecked(child);
        setUpdating(child, false);
        child.end.outcome = event[jsonWord::outcome].toString();
        child.end.text = event[jsonWord::text].toString();
        // A null in JSON is void: no reason.
        if (event[jsonWord::reason].isString())
            child.end.reason = event[jsonWord::reason].toString();
        if (event[jsonWord::log].isString())
            child.end.log = event[jsonWord::log].toString();
        // Without an array the count stays 0, and an installed device is then counted as
        // installed, not as verified.
        if (const auto* blocks = event[jsonWord::verified].getArray())
            child.end.verifiedBlocks = blocks->size();
    }
    report.childEvent(index, event);
}

// A repeated value changes nothing, so the result line and finish() may both pass false. With two
// children updating, the first to end takes the count from 2 to 1 and the guard stays; the second
// takes it to 0 and releases it.
void Rack::setUpdating(RackChild& child, bool updating)
{
    if (child.updating == updating)
        return;

    child.updating = updating;
    updatingCount += updating ? 1 : -1;
    if (updatingCount > 0 && !updateGuard.has_value())
        updateGuard.emplace();
    if (updatingCount == 0)
        updateGuard.reset();
}

// Runs after both streams have ended, and clears what a child that ended without a result line
// left set.
void Rack::finish(size_t index, int exitCode)
{
    const std::lock_guard<std::mutex> hold(lock);
    auto& child = children[index];
    setUpdating(child, false);
    markChecked(child);
    child.end.exitCode = exitCode;
    // No result line gave an outcome, so the exit code's name stands in, or "failed" for a code
    // without a name.
    if (child.end.outcome.isEmpty())
    {
        const juce::String name = getExitName(static_cast<NelUpdateExit>(exitCode));
        child.end.outcome = name.isNotEmpty() ? name : juce::String(jsonWord::failed);
    }
}

void Rack::markChecked(RackChild& child)
{
    child.checked = true;
    checkOver.notify_all();
}

// The condition is tested before waiting, so a check already over is not missed, and another
// child's notice does not end the wait. Running out of time is no error: the next child starts
// either way.
void Rack::awaitCheck(size_t index)
{
    std::unique_lock<std::mutex> hold(lock);
    checkOver.wait_for(hold, longestCheckWait, [this, index] { return children[index].checked; });
}

// Goes by list order, not by which child failed first. Reads without the lock, so call it only
// once the threads are joined.
int Rack::exitCodeOfRun() const
{
    for (const auto& child : children)
        if (child.end.exitCode != static_cast<int>(NelUpdateExit::installed) &&
            child.end.exitCode != static_cast<int>(NelUpdateExit::alreadyInstalled))
            return child.end.exitCode;

    return static_cast<int>(NelUpdateExit::installed);
}

int Rack::run(const NelUpdateRequest& request, const ChildLaunch& launch)
{
    std::vector<std::thread> threads;
    for (size_t i = 0; i < devices.size(); ++i)
    {
        start(i, request, launch);
        if (children[i].process == nullptr)
        {
            // No thread exists for this slot, so its end is filled in here; the continue also
            // skips the wait for a check that will never come.
            children[i].end = {devices[i].key,
                               jsonWord::notStarted,
                               static_cast<int>(NelUpdateExit::updateFailed),
                               "nelupdate could not be started for this device.",
                               {},
                               {}};
            continue;
        }
        threads.emplace_back(
            [this, i]
            {
                // Both streams are read at once, since a child can block when writing to one that
                // nobody empties.
                std::thread errors([this, i] { readLines(i, SpawnedChild::Stream::error); });
                readLines(i, SpawnedChild::Stream::output);
                errors.join();
                // Both readers are done by now, so finish() sees any result line the child wrote.
                finish(i, children[i].process->waitForExit());
            });
        // The start-up checks one after the other, the updates at once: a check
        // waits 10 ms for each identity answer, and children starting together
        // on a busy machine can hold each other's answers back past it. The
        // next child starts once this one's check is over.
        if (i + 1 < devices.size())
            awaitCheck(i);
    }
    for (auto& thread : threads)
        thread.join();

    const int exitCode = exitCodeOfRun();
    std::vector<RackDeviceEnd> ends;
    for (const auto& child : children)
        ends.push_back(child.end);
    report.summary(ends, exitCode);
    return exitCode;
}

// One question for the whole rack, such as "x.bin on 2 devices (A, B)".
bool askToInstallAll(const NelUpdateRequest& request, const std::vector<ListedDevice>& devices)
{
    juce::StringArray keys;
    for (const auto& device : devices)
        keys.add(device.key);
    const auto file = request.file != juce::File() ? request.file.getFileName()
                                                   : juce::String("the system file beside nelupdate");
    return askToInstall(file + " on " + juce::String((int)devices.size()) + " devices (" +
                        keys.joinIntoString(", ") + ")");
}

std::unique_ptr<RackReport> makeRackReport(const NelUpdateRequest& request)
{
    const auto choice = chooseReport(request);
    // Goes by the stream, not by request.json: if standard output could not be diverted, the
    // console report is used, while the children still write JSON.
    if (choice.jsonStream != nullptr)
        return makeJsonRackReport(choice.jsonStream);

    return makeConsoleRackReport(choice.redrawn, choice.terminalWidth, choice.traceShown,
                                 choice.traceSharesTerminal);
}
} // namespace

int runRackInstall(const NelUpdateRequest& request, const ChildLaunch& launch)
{
    auto devices = listDevices(getMidiPortBackend(), request.portText);
    if (!request.yes && !devices.empty() && !askToInstallAll(request, devices))
    {
        std::fprintf(stderr, "%s\n", nothingInstalledText);
        return static_cast<int>(NelUpdateExit::declined);
    }

    auto report = makeRackReport(request);
    if (devices.empty())
    {
        // As one device's run without its ports: nothing to start.
        const auto exitCode = static_cast<int>(NelUpdateExit::noDevicePort);
        // The report still gets its begin and summary, so under --json a script reads a summary
        // line with no devices.
        report->begin({});
        if (!request.json)
            std::fprintf(stderr, "%s\n", getCheckVerdictText(CheckVerdict::noDevicePort));
        report->summary({}, exitCode);
        return exitCode;
    }

    Rack rack(std::move(devices), *report);
    // The pointer is set before the hook and cleared after it, and the rack outlives both.
    runningRack = &rack;
    setBeforeInterruptExit(passOnToRack);
    const int exitCode = rack.run(request, launch);
    setBeforeInterruptExit(nullptr);
    runningRack = nullptr;
    return exitCode;
}
