#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Standard output (descriptor 1) made a socket of records while it lives:
    one record per write the process makes, each with the time it came, read
    by a thread of its own so that no writer waits. googletest writes its
    failures to standard output too: assert only after end(). */
class StandardOutputCapture
{
public:
    struct Record
    {
        double atMs = 0.0;
        std::string bytes;
    };

    StandardOutputCapture();
    ~StandardOutputCapture();

    /** Monotonic milliseconds, the records' clock. */
    static double nowMs();

    /** Waits up to timeoutMs until the records hold at least byteCount bytes;
        true when they do. */
    bool awaitBytes(size_t byteCount, int timeoutMs);

    /** Writes out every queued trace line, gives standard output back and
        returns what came. */
    std::vector<Record> end();

private:
    void readForEver(int socket);
    std::vector<Record> copyRecords();

    int savedOutput = -1;
    std::thread reader;
    std::mutex mutex;
    std::vector<Record> records;
    size_t bytes = 0;
    bool ended = false;
};

/** The records' bytes one after the other. */
std::string joinRecords(const std::vector<StandardOutputCapture::Record>& records);

/** How long after it was queued (through write) one line reached standard
    output when passOn followed at once: the least of three tries, each in a
    capture of its own; negative when a line did not come within a second. */
double fastestPassOnMs(const std::function<void(const std::string&)>& write,
                       const std::function<void()>& passOn);
