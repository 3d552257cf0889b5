#include "engine/StandardOutputTrace.h"

#include "core/ProcessContext.h"
#include "core/RunLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <cerrno>
#include <poll.h>
#include <semaphore.h>
#include <unistd.h>
#endif

namespace
{
using TraceClock = std::chrono::steady_clock;
constexpr auto longestHold = std::chrono::milliseconds(StandardOutputTrace::longestHoldMs);

#if defined(_WIN32)
void writeToStandardOutput(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}
#else
/** Writes the bytes in one call where the reader takes them whole; in more
    only where it takes part (a full pipe). Past stdout's own buffer, which
    goes first so that nothing another part of the program printed is
    overtaken; standard output that fails drops the bytes, as a lost terminal
    would. */
void writeToStandardOutput(const std::string& bytes)
{
    std::fflush(stdout);
    const char* next = bytes.data();
    size_t left = bytes.size();
    while (left > 0)
    {
        const auto written = ::write(STDOUT_FILENO, next, left);
        if (written >= 0)
        {
            next += written;
            left -= static_cast<size_t>(written);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            // Standard output left non-blocking by whoever shares it.
            pollfd ready{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        }
        else if (errno != EINTR)
        {
            return;
        }
    }
}
#endif

/** What wakes the writer. A semaphore where there is one: a wake costs the
    waker one system call and the writer one, where a condition variable
    costs the writer another on leaving its mutex. A wake given while nobody
    waits is kept for the next wait. */
class WriterWake
{
public:
#if defined(_WIN32)
    void give()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            given = true;
        }
        ready.notify_one();
    }
    void await()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return given; });
        given = false;
    }
    void awaitUntil(TraceClock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait_until(lock, deadline, [&] { return given; });
        given = false;
    }

private:
    std::mutex mutex;
    std::condition_variable ready;
    bool given = false;
#else
    WriterWake()
    {
        sem_init(&semaphore, 0, 0);
    }
    void give()
    {
        sem_post(&semaphore);
    }
    void await()
    {
        while (sem_wait(&semaphore) != 0 && errno == EINTR)
        {
        }
    }
    void awaitUntil(TraceClock::time_point deadline)
    {
        const auto sinceEpoch =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
        timespec until{};
        until.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1000000000);
        until.tv_nsec = static_cast<long>(sinceEpoch.count() % 1000000000);
        // steady_clock is CLOCK_MONOTONIC here; a wake or the deadline ends the wait.
        while (sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR)
        {
        }
    }

private:
    sem_t semaphore;
#endif
};

class TraceWriter
{
public:
    // Process-wide, as standard output is; made once and never destroyed:
    // lines may still be written while the process's statics go away; the end
    // of the process flushes first.
    static TraceWriter& get()
    {
        static auto* writer = new TraceWriter();
        return *writer;
    }

    void queue(const std::string& line)
    {
        bool wakeWriter = false;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (waiting.size() + line.size() + 1 > StandardOutputTrace::maxWaitingBytes)
            {
                ++linesLost;
                return;
            }
            if (waiting.empty())
            {
                oldestWaiting = TraceClock::now();
                // A writer that wakes by itself within the hold needs no wake for this line.
                wakeWriter = writerAsleep;
            }
            sayLostLines();
            waiting.append(line).push_back('\n');
        }
        if (wakeWriter)
            wake.give();
    }

    void passOn()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (waiting.empty() || passOnAsked)
                return;
            passOnAsked = true;
        }
        wake.give();
    }

    void setSharer(StandardOutputTrace::TerminalSharer* newSharer)
    {
        const std::lock_guard<std::mutex> guard(sharerMutex);
        sharer = newSharer;
    }

    void flush()
    {
        std::unique_lock<std::mutex> lock(mutex);
        sayLostLines();
        const auto target = queuedUpTo + waiting.size();
        if (!waiting.empty() && !passOnAsked)
        {
            passOnAsked = true;
            wake.give();
        }
        drained.wait(lock, [&] { return writtenUpTo >= target; });
    }

private:
    TraceWriter()
    {
        std::thread([this] { writeForEver(); }).detach();
        std::atexit([] { TraceWriter::get().flush(); });
    }

    void sayLostLines()
    {
        if (linesLost == 0)
            return;
        waiting += "[Trace] " + std::to_string(linesLost) +
                   " lines not shown here: standard output was not read (the run's log has them)\n";
        linesLost = 0;
    }

    /** Returns, the lock held, once lines wait and either were passed on or
        have waited the longest hold. */
    void awaitLinesDue(std::unique_lock<std::mutex>& lock, TraceClock::time_point lastWritten)
    {
        for (;;)
        {
            const auto now = TraceClock::now();
            if (!waiting.empty() && (passOnAsked || now >= oldestWaiting + longestHold))
                return;

            // Lines come in runs (an update's packets): one that comes before
            // the writer's next wake-up waits for a pass-on or its own hold,
            // without a wake-up of its own. After a whole hold without lines
            // the writer sleeps until one comes and wakes it.
            const bool linesWait = !waiting.empty();
            const auto deadline = linesWait ? oldestWaiting + longestHold : lastWritten + longestHold;
            writerAsleep = !linesWait && now >= deadline;
            const bool asleep = writerAsleep;
            lock.unlock();
            if (asleep)
                wake.await();
            else
                wake.awaitUntil(deadline);
            lock.lock();
            writerAsleep = false;
        }
    }

    // Written as bytes: a name from a file may hold bytes of no encoding.
    void writeAroundSharer(const std::string& bytes)
    {
        const std::lock_guard<std::mutex> guard(sharerMutex);
        if (sharer == nullptr)
            return writeToStandardOutput(bytes);

        sharer->aroundTraceWrite([&bytes] { writeToStandardOutput(bytes); });
    }

    void writeForEver()
    {
        juce::Thread::setCurrentThreadName("Trace Writer");
        std::string taken;
        auto lastWritten = TraceClock::now();
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                awaitLinesDue(lock, lastWritten);
                passOnAsked = false;
                taken.swap(waiting);
                queuedUpTo += taken.size();
            }
            writeAroundSharer(taken);
            lastWritten = TraceClock::now();
            {
                const std::lock_guard<std::mutex> guard(mutex);
                writtenUpTo += taken.size();
            }
            drained.notify_all();
            taken.clear();
        }
    }

    std::mutex mutex;
    // Held by the writer's thread across a write, so that a sharer is never
    // called once it has been taken away.
    std::mutex sharerMutex;
    StandardOutputTrace::TerminalSharer* sharer = nullptr;
    WriterWake wake;
    std::condition_variable drained;
    std::string waiting;
    // When the first of the waiting lines was queued.
    TraceClock::time_point oldestWaiting;
    bool passOnAsked = false;
    bool writerAsleep = false;
    size_t linesLost = 0;
    // Bytes handed to the writer, and bytes it has written, since the start.
    unsigned long long queuedUpTo = 0;
    unsigned long long writtenUpTo = 0;
};
} // namespace

void StandardOutputTrace::write(const std::string& line)
{
    if (auto* log = RunLog::getCurrent())
        log->writeTraceLine(line);

    if (getProcessContext().traceShownOnStandardOutput.load(std::memory_order_relaxed))
        TraceWriter::get().queue(line);
}

void StandardOutputTrace::setShownOnStandardOutput(bool shown)
{
    getProcessContext().traceShownOnStandardOutput = shown;
}

void StandardOutputTrace::setTerminalSharer(TerminalSharer* sharer)
{
    TraceWriter::get().setSharer(sharer);
}

void StandardOutputTrace::passOn()
{
    TraceWriter::get().passOn();
}

void StandardOutputTrace::flush()
{
    TraceWriter::get().flush();
}
