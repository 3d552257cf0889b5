#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceLock;
class EngineClock;
class MidiPortBackend;
class MillisecondCounter;
class RunLog;

/** Everything a process keeps for the whole of its run besides its
    singletons (MidiManager, UpdateProcessor, AsyncActionBroadcaster,
    GuiController, which the window's design keeps one per process): the seams a program sets up once
    at its start and the engine's once-per-process facts. Each room reads its
    own part through its own functions (getMidiPortBackend(),
    getEngineClock(), getApplicationFolder(), RunLog::getCurrent() ...); this
    is where they all live, so that each program sets them up with one call
    (ProgramSetup, and ScopedRunLog when its run begins) and a test starts
    each case with a context of its own. What stays process-wide outside it
    says why where it is kept (the trace's writer thread, the real clock,
    the WinMM driver's callbacks, nelupdate's signal handling).

    The seams of higher rooms are held by shared pointers to declared types,
    so that this room includes none of them: the deleter comes with the
    pointer from the room that made it. */
struct ProcessContext
{
    /** The operating system's MIDI ports; null: JUCE's, made at first use. */
    std::shared_ptr<MidiPortBackend> portBackend;

    /** The engine's sense of time; null: the real millisecond counter. */
    std::shared_ptr<EngineClock> clock;

    /** The same clock as the MIDI input sees it, stamping arrivals; set with
        it by setEngineClock() alone, so that the two never differ. */
    std::shared_ptr<MillisecondCounter> arrivalCounter;

    /** Where the system file is looked for; empty: the executable's folder,
        found at first use. */
    juce::File applicationFolder;

    /** The log of this run, that its trace and its outcomes go to; null: none. */
    std::atomic<RunLog*> runLog{nullptr};

    /** Where the MIDI layer's own trace lines go; empty: nowhere. */
    std::function<void(const std::string&)> midiTraceWriter;

    /** Where the trace lines of the window's updates (UpdateProcessor's) go;
        empty: the product's trace. */
    std::function<void(const std::string&)> updateTraceWriter;

    /** Whether the product's trace shows its lines on standard output as
        well as in the run's log. */
    std::atomic<bool> traceShownOnStandardOutput{true};

    /** The device's one-time preparation has been tried (whatever its outcome). */
    std::atomic<bool> preparationStarted{false};

    /** The claims on device ports this process took; each lasts as long as
        the context (for a program, until it ends). */
    std::vector<std::shared_ptr<const DeviceLock>> heldLocks;
};

/** The context in use: the process's own unless a ScopedProcessContext is alive. */
ProcessContext& getProcessContext();

/** Puts a context in use until it ends, then the one before it again. Make
    and end it on one thread while nothing else runs that reads the context:
    no check, no update, no port open. */
class ScopedProcessContext
{
public:
    explicit ScopedProcessContext(ProcessContext& context);
    ~ScopedProcessContext();

private:
    ProcessContext* previous;

    JUCE_DECLARE_NON_COPYABLE(ScopedProcessContext)
};
