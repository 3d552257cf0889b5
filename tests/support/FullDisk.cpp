/*
 * Provokes write failures through the operating system, so the code under test needs no hook: one
 * way swaps the file behind a descriptor, the other lowers the process's size limit. On other
 * platforms both do nothing and report false.
 */
#include "support/FullDisk.h"

#if JUCE_LINUX || JUCE_MAC
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

bool fillTheDiskUnder(const juce::File& openFile)
{
#if JUCE_LINUX
    for (const auto& entry : juce::File("/proc/self/fd").findChildFiles(juce::File::findFiles, false))
    {
        // readlink adds no terminator, hence the zeroed buffer and the byte held back.
        char target[4096] = {};
        const auto length = readlink(entry.getFullPathName().toRawUTF8(), target, sizeof(target) - 1);
        if (length <= 0 ||
            juce::String::fromUTF8(target, static_cast<int>(length)) != openFile.getFullPathName())
            continue;

        const int full = open("/dev/full", O_WRONLY);
        // dup2 reuses the descriptor's number, so its holder notices no change.
        const bool swapped = full >= 0 && dup2(full, entry.getFileName().getIntValue()) >= 0;
        if (full >= 0)
            close(full);
        return swapped;
    }
#endif
    juce::ignoreUnused(openFile);
    return false;
}

FileSizeLimit::FileSizeLimit(juce::int64 bytes)
{
#if JUCE_LINUX || JUCE_MAC
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    savedLimit = static_cast<unsigned long long>(limit.rlim_cur);
    // Past the limit a write is cut short (or fails) instead of ending the process.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves; the untouched hard limit lets the destructor raise it again.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
#else
    juce::ignoreUnused(bytes);
#endif
}

FileSizeLimit::~FileSizeLimit()
{
#if JUCE_LINUX || JUCE_MAC
    if (!set)
        return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler);
#endif
}
