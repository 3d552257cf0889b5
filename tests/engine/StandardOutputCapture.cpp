/*
 * Swaps descriptor 1 for one end of a local socket pair, so that what the process writes there
 * lands in memory as timed records. The constructor makes the swap and starts a reader thread;
 * that thread and the calling test share the record list and the byte total, both under one mutex.
 * A test writes, waits through awaitBytes if it must, then calls end(), which restores the
 * descriptor and joins the reader. When no socket pair can be made, standard output stays as it
 * was and no records come.
 */
#include "StandardOutputCapture.h"

#include "engine/StandardOutputTrace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

StandardOutputCapture::StandardOutputCapture()
{
    // Text still in stdio's buffer would otherwise come out later, into the socket, as a record
    // the test never wrote.
    std::fflush(stdout);
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0)
        return;
    // Room for whatever a test queues in one write (the system may give less).
    const int room = 4 * 1024 * 1024;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
    savedOutput = ::dup(STDOUT_FILENO);
    ::dup2(pair[0], STDOUT_FILENO);
    ::close(pair[0]);
    reader = std::thread([this, socket = pair[1]] { readForEver(socket); });
}

StandardOutputCapture::~StandardOutputCapture()
{
    end();
}

double StandardOutputCapture::nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void StandardOutputCapture::readForEver(int socket)
{
    std::vector<char> buffer(8 * 1024 * 1024);
    for (;;)
    {
        // On a SOCK_SEQPACKET socket one recv takes the bytes of one write and never joins two, so
        // records can be counted. It returns 0 once the writing end is closed and the queue is
        // empty.
        const auto taken = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (taken <= 0)
            break;
        const std::lock_guard<std::mutex> guard(mutex);
        records.push_back({nowMs(), std::string(buffer.data(), static_cast<size_t>(taken))});
        bytes += static_cast<size_t>(taken);
    }
    ::close(socket);
}

bool StandardOutputCapture::awaitBytes(size_t byteCount, int timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (bytes >= byteCount)
                return true;
        }
        if (nowMs() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<StandardOutputCapture::Record> StandardOutputCapture::copyRecords()
{
    const std::lock_guard<std::mutex> guard(mutex);
    return records;
}

std::vector<StandardOutputCapture::Record> StandardOutputCapture::end()
{
    if (!ended && savedOutput >= 0)
    {
        StandardOutputTrace::flush();
        // The last descriptor of our end of the socket: the reader sees its end.
        ::dup2(savedOutput, STDOUT_FILENO);
        ::close(savedOutput);
        // Records still queued are delivered before the end shows, so after the join the copy
        // below holds them all. A second call, such as the destructor's, skips this block and
        // returns the same records.
        reader.join();
    }
    ended = true;
    return copyRecords();
}

std::string joinRecords(const std::vector<StandardOutputCapture::Record>& records)
{
    std::string joined;
    for (const auto& record : records)
        joined += record.bytes;
    return joined;
}

double fastestPassOnMs(const std::function<void(const std::string&)>& write,
                       const std::function<void()>& passOn)
{
    // Three tries: a machine so busy that the writer's wake-up comes after
    // the hold every time is not what the caller looks for.
    double fastest = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const std::string line = "passed on " + std::to_string(attempt);
        StandardOutputCapture capture;
        const double queuedAt = StandardOutputCapture::nowMs();
        write(line);
        passOn();
        // The extra byte is the newline: "passed on 0" has 11 characters, so 12 bytes are awaited.
        const bool came = capture.awaitBytes(line.size() + 1, 1000);
        const auto records = capture.end();
        if (!came || records.empty() || joinRecords(records) != line + "\n")
            return -1.0;
        fastest = std::min(fastest, records.front().atMs - queuedAt);
    }
    return fastest;
}
