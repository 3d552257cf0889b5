/*
 * Replaces fsync for the whole program, counting each call before handing it to the kernel.
 */
#include "FsyncCount.h"

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<uint64_t> fsyncCount{0};
} // namespace

uint64_t getFsyncCount()
{
    return fsyncCount.load();
}

extern "C" int fsync(int fd)
{
    ++fsyncCount;
    // Calling fsync by name here would recurse without end.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
