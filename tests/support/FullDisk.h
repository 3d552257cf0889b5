#pragma once

#include <juce_core/juce_core.h>

/** Makes every later write to an open file fail as on a full disk: the
    descriptor this process holds the file by is pointed at /dev/full, so the
    code under test finds out only when it next writes, as it would when the
    disk fills during a run. Linux only; false when no descriptor holds the
    file (or elsewhere). */
bool fillTheDiskUnder(const juce::File& openFile);

/** Cuts every later write to a regular file at `bytes` from the file's start
    (the process's file size limit, its signal ignored), as a disk that takes
    only part of a write does; undone when the object goes. POSIX only. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(juce::int64 bytes);
    ~FileSizeLimit();

    bool isSet() const { return set; }

private:
    bool set = false;
    unsigned long long savedLimit = 0;
    void (*savedHandler)(int) = nullptr;

    JUCE_DECLARE_NON_COPYABLE(FileSizeLimit)
};
