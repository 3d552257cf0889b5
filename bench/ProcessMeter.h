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

/** Processor time of each live thread of this process in microseconds, by
    role: "message thread" (the main thread), unnamedThreadRole, else the
    thread's name. */
std::map<std::string, double> cpuMicrosecondsByThread();

/** after − before, per role; roles absent before count from zero. */
std::map<std::string, double> cpuDifference(const std::map<std::string, double>& before,
                                            const std::map<std::string, double>& after);
