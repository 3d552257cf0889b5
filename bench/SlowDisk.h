#pragma once

#include <cstdint>

/** The benchmark's own fsync, which every fsync of this process (JUCE's
    FileOutputStream::flush among them) reaches: it counts the calls and can
    hold each one back, as the disk of an owner's laptop or a spinning disk
    would, before the real one runs. */
namespace SlowDisk
{
/** From now on each fsync waits this long first; 0: as fast as the disk. */
void setFsyncDelayMs(int milliseconds);

/** fsync calls since the process started. */
uint64_t getFsyncCount();
} // namespace SlowDisk
