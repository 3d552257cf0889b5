#pragma once

#include "core/MillisecondCounter.h"

#include <cstdint>
#include <memory>

class MidiManager;

/** The engine's sense of time: every time limit of a reply and every pause
    between messages is measured and waited through it. The product uses the
    real millisecond counter; a harness that plays the device's side without
    real time (a fuzzer) installs a clock that moves on only when the engine
    waits, so that a limit of seconds costs nothing. */
class EngineClock : public MillisecondCounter
{
public:
    /** Returns once a message is queued in midi or timeoutMs has passed;
        either may also happen sooner, so callers look at the queue again. */
    virtual void waitForMessage(MidiManager& midi, int timeoutMs) = 0;

    /** A pause of the given length. */
    virtual void sleep(int milliseconds) = 0;

    /** Milliseconds, with their fractions, on a counter that does not wrap:
        the point a pause is counted from. By default the counter above. */
    virtual double getPrecisePoint() { return getMillisecondCounter(); }

    /** A pause until the precise counter reaches deadline; none when it has.
        By default whole milliseconds of sleep(), rounded up. */
    virtual void sleepUntil(double deadline);
};

/** Asks that the calling thread's pauses end when they are due: on Linux the
    kernel may otherwise let a sleep run 50 us long (its default timer slack),
    which a pause of 2 ms per packet adds up to seconds. On Windows the pauses
    wait on a timer of high resolution instead (waitUntilPrecisePoint), which
    needs nothing asked. Call it on the thread that pauses. */
void askForPreciseWakeUps();

/** The clock of the process's context; the real one unless another was installed. */
EngineClock& getEngineClock();

/** Replaces the context's clock, and with it the counter that stamps each
    message's arrival. Call while no check or update runs and no port is open. */
void setEngineClock(std::unique_ptr<EngineClock> clock);
