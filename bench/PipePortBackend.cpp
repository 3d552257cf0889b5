/*
 * Carries MIDI messages over a pair of pipes to a device in another process. The output port
 * writes each message as a length and its bytes on the sender's thread; the input port runs a
 * reader thread that waits for data, rebuilds whole messages and calls the callback. Both ports
 * share the PipeLink, so the link stays alive while either port exists. A broken pipe or an
 * impossible length ends the reader for good.
 */
#include "PipePortBackend.h"

#include "emulator/EmulatedPortBackend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace
{
// How often the reader looks whether its port is being closed.
constexpr int stopCheckIntervalMs = 50;
// Larger than any message the device sends; a longer length means the pipe broke.
constexpr uint32_t maxFrameBytes = 1 << 20;

// A pipe may take only part of the data: if 4 of 10 bytes go through, the next round writes the
// remaining 6 from offset 4. An interrupted call is repeated; any other failure gives false,
// possibly with part of the data already written.
bool writeExactly(int fd, const void* source, size_t size)
{
    auto* bytes = static_cast<const uint8_t*>(source);
    while (size > 0)
    {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

class PipeInputPort : public MidiInputPort
{
public:
    PipeInputPort(std::shared_ptr<PipeLink> linkToUse, juce::MidiInputCallback* callbackToUse)
        : link(std::move(linkToUse)), callback(callbackToUse)
    {
    }

    ~PipeInputPort() override
    {
        // The flag is looked at between frames, and an idle reader wakes within 50 ms to see it.
        // Once the join returns, the callback is no longer used and may be destroyed.
        stopping = true;
        if (reader.joinable())
            reader.join();
    }

    void start() override
    {
        // A second start does nothing; assigning over a thread that is still joinable would
        // terminate the program.
        if (!reader.joinable())
            reader = std::thread([this] { readMessages(); });
    }

private:
    bool waitForData()
    {
        pollfd descriptor{link->fromDevice, POLLIN, 0};
        while (!stopping)
        {
            // A closed pipe also counts as ready; the read that follows then finds the end and
            // stops the loop. A timeout or an interruption only leads to another look at the flag.
            const int ready = ::poll(&descriptor, 1, stopCheckIntervalMs);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    void readMessages()
    {
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        while (waitForData() && readExactly(link->fromDevice, &size, sizeof(size)))
        {
            // Checked before the buffer grows. After a wrong length the start of the next frame is
            // unknown, so reading cannot go on.
            if (size == 0 || size > maxFrameBytes)
                return;
            bytes.resize(size);
            if (!readExactly(link->fromDevice, bytes.data(), size))
                return;
            callback->handleIncomingMidiMessage(nullptr, juce::MidiMessage(bytes.data(), int(size), 0.0));
            // Counted after the callback has returned, so the number covers only messages it has
            // finished with.
            ++link->delivered;
        }
    }

    std::shared_ptr<PipeLink> link;
    juce::MidiInputCallback* callback;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

class PipeOutputPort : public MidiOutputPort
{
public:
    explicit PipeOutputPort(std::shared_ptr<PipeLink> linkToUse) : link(std::move(linkToUse)) {}

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        writeFrame(link->toDevice, message.getRawData(), static_cast<uint32_t>(message.getRawDataSize()));
    }

private:
    std::shared_ptr<PipeLink> link;
};
} // namespace

bool readExactly(int fd, void* destination, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(destination);
    while (size > 0)
    {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the other end has closed, which is a failure even when part of the data has
        // arrived.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writeFrame(int fd, const uint8_t* data, uint32_t size)
{
    // The message must not be empty, because a length of 0 announces a flood request. Length and
    // bytes are separate writes, so frames on one pipe must not be written from two threads at
    // once.
    return writeExactly(fd, &size, sizeof(size)) && writeExactly(fd, data, size);
}

bool PipeLink::requestFlood(uint32_t count, uint32_t size)
{
    const uint32_t request[3] = {0, count, size};
    return writeExactly(toDevice, request, sizeof(request));
}

PipePortBackend::PipePortBackend(std::shared_ptr<PipeLink> linkToUse) : link(std::move(linkToUse)) {}

juce::StringArray PipePortBackend::getInputNames()
{
    return {EmulatedPortBackend::devicePortName};
}

juce::StringArray PipePortBackend::getOutputNames()
{
    return {EmulatedPortBackend::devicePortName};
}

juce::StringArray PipePortBackend::getInputIdentifiers()
{
    return {identifier};
}

juce::StringArray PipePortBackend::getOutputIdentifiers()
{
    return {identifier};
}

std::unique_ptr<MidiInputPort> PipePortBackend::openInput(int deviceNumber, juce::MidiInputCallback* callback)
{
    if (deviceNumber != 0 || callback == nullptr)
        return nullptr;
    return std::make_unique<PipeInputPort>(link, callback);
}

std::unique_ptr<MidiOutputPort> PipePortBackend::openOutput(int deviceNumber)
{
    if (deviceNumber != 0)
        return nullptr;
    return std::make_unique<PipeOutputPort>(link);
}
