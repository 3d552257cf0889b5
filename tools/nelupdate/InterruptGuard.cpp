#include "InterruptGuard.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

namespace
{
#if defined(_WIN32)
// What the C runtime calls SIGINT; the console's events are told on as a Ctrl-Break.
constexpr int interruptSignalNumber = 2;
#endif

std::atomic<bool> updateRunning{false};
std::atomic<void (*)(int)> beforeExit{nullptr};

void runBeforeExit(int signalNumber)
{
    if (auto* hook = beforeExit.load())
        hook(signalNumber);
}

const char* const refusalText = "nelupdate: an update is running and cannot be interrupted: an interrupted "
                                "update can leave the device unusable. Wait for it to end.\n";

void writeToStandardError(const char* text)
{
#if defined(_WIN32)
    _write(2, text, static_cast<unsigned int>(std::strlen(text)));
#else
    // Nothing to do when standard error is gone as well.
    [[maybe_unused]] const auto written = write(2, text, std::strlen(text));
#endif
}

#if defined(_WIN32)
BOOL WINAPI takeConsoleEvent(DWORD)
{
    if (!updateRunning.load())
    {
        runBeforeExit(interruptSignalNumber);
        ExitProcess(130);
    }

    writeToStandardError(refusalText);
    return TRUE;
}
#else
sigset_t watchedRequests;

void takeEndRequests()
{
    for (;;)
    {
        int signalNumber = 0;
        if (sigwait(&watchedRequests, &signalNumber) != 0)
            continue;

        if (updateRunning.load())
        {
            writeToStandardError(refusalText);
            continue;
        }
        // Ctrl-Z outside an update suspends, as it would have without the guard.
        if (signalNumber == SIGTSTP)
        {
            kill(getpid(), SIGSTOP);
            continue;
        }
        // A prompt or a bar may be open on the line.
        writeToStandardError("\n");
        runBeforeExit(signalNumber);
        _exit(128 + signalNumber);
    }
}
#endif
} // namespace

void installInterruptGuard()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler(takeConsoleEvent, TRUE);
#else
    std::signal(SIGPIPE, SIG_IGN);

    // A request the program was started to ignore (a shell's background job
    // ignores Ctrl-C) stays ignored.
    sigemptyset(&watchedRequests);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
    {
        struct sigaction current = {};
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&watchedRequests, signalNumber);
    }
    pthread_sigmask(SIG_BLOCK, &watchedRequests, nullptr);
    std::thread(takeEndRequests).detach();
#endif
}

void setBeforeInterruptExit(void (*hook)(int signalNumber))
{
    beforeExit = hook;
}

ScopedUpdateInProgress::ScopedUpdateInProgress()
{
    updateRunning = true;
}

ScopedUpdateInProgress::~ScopedUpdateInProgress()
{
    updateRunning = false;
}
