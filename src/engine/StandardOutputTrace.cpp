#include "engine/StandardOutputTrace.h"

#include "core/RunLog.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
class TraceWriter
{
public:
    // Made once and never destroyed: lines may still be written while the
    // process's statics go away; the end of the process flushes first.
    static TraceWriter& get()
    {
        static auto* writer = new TraceWriter();
        return *writer;
    }

    void queue(const std::string& line)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (waiting.size() + line.size() + 1 > StandardOutputTrace::maxWaitingBytes)
            {
                ++linesLost;
                return;
            }
            sayLostLines();
            waiting.append(line).push_back('\n');
        }
        wake.notify_all();
    }

    void flush()
    {
        std::unique_lock<std::mutex> lock(mutex);
        sayLostLines();
        const auto target = queuedUpTo + waiting.size();
        wake.notify_all();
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

    void writeForEver()
    {
        juce::Thread::setCurrentThreadName("Trace Writer");
        std::string taken;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return !waiting.empty(); });
                taken.swap(waiting);
                queuedUpTo += taken.size();
            }
            // Written as bytes: a name from a file may hold bytes of no encoding.
            std::fwrite(taken.data(), 1, taken.size(), stdout);
            std::fflush(stdout);
            {
                const std::lock_guard<std::mutex> guard(mutex);
                writtenUpTo += taken.size();
            }
            drained.notify_all();
            taken.clear();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::string waiting;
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

    TraceWriter::get().queue(line);
}

void StandardOutputTrace::flush()
{
    TraceWriter::get().flush();
}
