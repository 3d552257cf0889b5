#include "SlowDisk.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<int> fsyncDelayMs{0};
std::atomic<uint64_t> fsyncCount{0};
} // namespace

void SlowDisk::setFsyncDelayMs(int milliseconds)
{
    fsyncDelayMs = milliseconds;
}

uint64_t SlowDisk::getFsyncCount()
{
    return fsyncCount.load();
}

// Defined in the executable, this takes the place of the C library's fsync
// for every caller in the process; the system call itself is made directly.
extern "C" int fsync(int fd)
{
    ++fsyncCount;
    if (const int delay = fsyncDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
