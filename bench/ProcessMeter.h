#pragma once

#include <cstdint>
#include <map>
#include <string>

// Clocks and memory figures of this process, read from the operating system.

/** Monotonic time in microseconds. */
double nowMicroseconds();

/** Processor time of all threads of this process, in microseconds. */
double processCpuMicroseconds();

/** Processor time of the calling thread, in microseconds. */
double threadCpuMicroseconds();

/** Peak and current resident memory of this process, in KiB (0 when unknown). */
int64_t peakResidentKiB();
int64_t currentResidentKiB();

/** The role of threads that have no name of their own (in the benchmarks:
    the emulated device's). */
extern const char* const unnamedThreadRole;

/** The bench's own threads, named so that they are counted apart: the reader
    of the trace pipe (a user's terminal) and the reference that sleeps the
    pauses beside an update. */
extern const char* const traceReaderRole;
extern const char* const pauseReferenceRole;
/** The emulated device's work inside the update thread's sends, moved out of
    that thread's figure. */
extern const char* const deviceSendsRole;

/** True for the roles of the harness (the emulated device, the trace reader,
    the references): none of them is the product's, which is every other. */
bool isHarnessRole(const std::string& role);

/** Processor time of each live thread of this process in microseconds, by
    role: "message thread" (the main thread), unnamedThreadRole, else the
    thread's name. */
std::map<std::string, double> cpuMicrosecondsByThread();

/** after − before, per role; roles absent before count from zero. */
std::map<std::string, double> cpuDifference(const std::map<std::string, double>& before,
                                            const std::map<std::string, double>& after);
