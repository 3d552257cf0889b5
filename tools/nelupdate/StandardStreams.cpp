/*
 * Queries and redirects the standard streams, with a Windows and a POSIX branch where the calls
 * differ. The redirection changes the whole process.
 */
#include "StandardStreams.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
constexpr int defaultTerminalWidth = 80;
constexpr int answerSize = 64;
} // namespace

bool readYesAnswer()
{
    std::fflush(stderr);
    char answer[answerSize] = {};
    if (std::fgets(answer, sizeof(answer), stdin) == nullptr)
        return false;

    // Only the first character counts, so a leading space already means no.
    return answer[0] == 'y' || answer[0] == 'Y';
}

bool isTerminal(std::FILE* stream)
{
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

bool areOneTerminal(std::FILE* a, std::FILE* b)
{
    if (!isTerminal(a) || !isTerminal(b))
        return false;
#if defined(_WIN32)
    // Both are the one console a program has.
    return true;
#else
    struct stat first = {};
    struct stat second = {};
    // When the devices cannot be compared, the two are taken for one terminal.
    if (fstat(fileno(a), &first) != 0 || fstat(fileno(b), &second) != 0)
        return true;
    return first.st_rdev == second.st_rdev;
#endif
}

int getTerminalWidth(std::FILE* stream)
{
#if defined(_WIN32)
    (void)stream;
#else
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return defaultTerminalWidth;
}

std::FILE* divertStandardOutputForJson()
{
    // Text still buffered belongs to the old standard output, so it is written before the switch.
    std::fflush(stdout);
#if defined(_WIN32)
    const int kept = _dup(_fileno(stdout));
    if (kept < 0)
        return nullptr;
    _dup2(_fileno(stderr), _fileno(stdout));
    return _fdopen(kept, "w");
#else
    // The copy must come first, since dup2 closes the file that descriptor 1 referred to.
    const int kept = dup(fileno(stdout));
    if (kept < 0)
        return nullptr;
    dup2(fileno(stderr), fileno(stdout));
    return fdopen(kept, "w");
#endif
}
