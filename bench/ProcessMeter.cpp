/*
 * Reads this process's clocks, memory and thread times from Linux. Times come from clock_gettime
 * and memory from /proc/self/status, while the per-thread figures walk /proc/self/task and sum
 * processor time under a role derived from each thread's name. Callers take a snapshot before and
 * after a piece of work and subtract the two with cpuDifference. A /proc file that cannot be
 * opened gives zero or an empty result, not an error.
 */
#include "ProcessMeter.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <unistd.h>

namespace
{
double clockMicroseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    // 2 s and 500000 ns become 2000500 us.
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Reads one "Name:   1234 kB" line of /proc/self/status.
int64_t statusKiB(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;

    char line[256];
    int64_t value = 0;
    const size_t fieldLength = std::strlen(field);
    while (std::fgets(line, sizeof(line), status) != nullptr)
    {
        // The colon must follow directly, so that a field name does not match a longer one that
        // begins with it.
        if (std::strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':')
        {
            long long kib = 0;
            if (std::sscanf(line + fieldLength + 1, "%lld", &kib) == 1)
                value = kib;
            break;
        }
    }
    std::fclose(status);
    return value;
}
} // namespace

double nowMicroseconds()
{
    return clockMicroseconds(CLOCK_MONOTONIC);
}

double processCpuMicroseconds()
{
    return clockMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuMicroseconds()
{
    return clockMicroseconds(CLOCK_THREAD_CPUTIME_ID);
}

int64_t peakResidentKiB()
{
    return statusKiB("VmHWM");
}

int64_t currentResidentKiB()
{
    return statusKiB("VmRSS");
}

const char* const unnamedThreadRole = "device thread";
const char* const traceReaderRole = "trace reader";
const char* const pauseReferenceRole = "Pause Reference";
const char* const deviceSendsRole = "device in sends";

bool isHarnessRole(const std::string& role)
{
    // One side is a std::string, so the text is compared and not the pointers.
    return role == unnamedThreadRole || role == traceReaderRole || role == pauseReferenceRole ||
           role == deviceSendsRole;
}

namespace
{
std::string threadName(const std::string& taskFolder)
{
    char name[64] = {};
    if (FILE* comm = std::fopen((taskFolder + "/comm").c_str(), "r"))
    {
        if (std::fgets(name, sizeof(name), comm) == nullptr)
            name[0] = 0;
        std::fclose(comm);
    }
    std::string role(name);
    // The kernel ends the name with a newline, which would keep it from matching any role.
    while (!role.empty() && (role.back() == '\n' || role.back() == ' '))
        role.pop_back();
    return role;
}

std::string threadRole(const std::string& taskFolder, long tid, long pid)
{
    // On Linux the main thread's id equals the process id.
    if (tid == pid)
        return "message thread";

    // Threads nobody named carry the program's name: here only the emulated device's.
    static const std::string programName = threadName("/proc/self/task/" + std::to_string(pid));
    const std::string name = threadName(taskFolder);
    return name == programName ? unnamedThreadRole : name;
}

// The first field of the task's schedstat: nanoseconds on a processor.
double taskCpuMicroseconds(const std::string& taskFolder)
{
    // A thread that ended after the folder was listed no longer has this file and counts as 0.
    FILE* schedstat = std::fopen((taskFolder + "/schedstat").c_str(), "r");
    if (schedstat == nullptr)
        return 0.0;
    unsigned long long nanoseconds = 0;
    const bool read = std::fscanf(schedstat, "%llu", &nanoseconds) == 1;
    std::fclose(schedstat);
    return read ? double(nanoseconds) / 1e3 : 0.0;
}
} // namespace

std::map<std::string, double> cpuMicrosecondsByThread()
{
    std::map<std::string, double> byRole;
    const long pid = long(getpid());
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return byRole;
    while (const dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        // Threads that share a role are added together, so the map can hold fewer entries than
        // there are threads.
        byRole[threadRole(folder, std::atol(entry->d_name), pid)] += taskCpuMicroseconds(folder);
    }
    closedir(tasks);
    return byRole;
}

std::map<std::string, double> cpuDifference(const std::map<std::string, double>& before,
                                            const std::map<std::string, double>& after)
{
    std::map<std::string, double> difference;
    // Only roles still present afterwards are reported. From A 100 before to A 250 and B 40 after,
    // the result is A 150 and B 40; a role whose threads have all ended is left out.
    for (const auto& [role, micros] : after)
    {
        const auto earlier = before.find(role);
        difference[role] = micros - (earlier != before.end() ? earlier->second : 0.0);
    }
    return difference;
}
