#include "emulator/EmulatedDevice.h"

#include "emulator/DeviceProtocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

static_assert(EmulatedDevice::maxSoftwareAreaBytes == DeviceProtocol::maxSoftwareAreaBytes);
static_assert(EmulatedDevice::largestPacketSize == DeviceProtocol::largestPacketSize);
static_assert(EmulatedDevice::oversizedReplyBytes == DeviceProtocol::oversizedReplyBytes);

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct Scheduled
{
    double dueMs = 0.0;
    std::vector<uint8_t> bytes;
    /** Not a message: the device restarts here, its ports gone for this many ms; -1: none. */
    int restartMs = -1;
    /** Not a message: the device is back from its restart, under new ports. */
    bool comesBack = false;
};

juce::String newPortIdentifier()
{
    return "emulated-device-" + juce::Uuid().toString();
}

/** A byte the device sends on its own at a steady rate (timing clock, active sensing). */
struct Stream
{
    uint8_t byte = 0;
    double intervalMs = 0.0; // 0: off
    double nextMs = 0.0;

    bool isOn() const { return intervalMs > 0.0; }

    void start(double interval, double fromMs)
    {
        intervalMs = std::max(0.0, interval);
        nextMs = fromMs + intervalMs;
    }

    /** After a send: the next beat, or, when the thread fell behind by more than
        a beat, one beat from now (a late beat is not made up with a burst). */
    void advance(double nowMs)
    {
        nextMs += intervalMs;
        if (nextMs < nowMs)
            nextMs = nowMs + intervalMs;
    }
};

constexpr uint8_t timingClock = 0xF8;
constexpr uint8_t activeSensing = 0xFE;

// A device has a processor of its own, so its answers never wait for the
// host's other work; the emulated one shares the host's. On a machine busy on
// every core its thread waited tens of milliseconds for one (once in ten
// wake-ups more than 10 ms, the start-up check's whole limit), so a check
// timed out against a device that had answered at once. At real-time priority
// it gets a core as soon as a request arrives or an answer is due; it sleeps
// between answers, so it takes little. Set on the new thread before it first
// runs, as its first wait would be as long. Where the process may not ask for
// it (no privilege), the thread runs as any other.
void runAsADeviceWithItsOwnProcessor(std::thread& thread)
{
#if defined(__linux__)
    sched_param parameters{};
    parameters.sched_priority = 10;
    pthread_setschedparam(thread.native_handle(), SCHED_RR, &parameters);
#else
    juce::ignoreUnused(thread);
#endif
}
} // namespace

struct EmulatedDevice::Impl
{
    // Protocol state and records.
    mutable std::mutex stateMutex;
    mutable std::condition_variable receivedChanged;
    DeviceProtocol protocol;
    std::vector<ReceivedMessage> received;
    std::vector<SentMessage> sent;
    std::atomic<bool> vanished{false};
    // Gone from the port list while it restarts; each restart makes its ports anew.
    std::atomic<bool> restarting{false};
    std::atomic<int> generation{0};
    juce::String portIdentifier = newPortIdentifier();

    // Messages waiting to go out, in order of their due time.
    mutable std::mutex outMutex;
    mutable std::condition_variable outChanged;
    std::deque<Scheduled> outgoing;
    double lastDueMs = 0.0;
    Stream clock{timingClock};
    Stream sensing{activeSensing};
    bool delivering = false;
    bool stopping = false;

    // Held while a message is handed to the listeners, so that removing one
    // waits for a delivery in progress.
    std::mutex listenerMutex;
    std::vector<Listener*> listeners;

    // Answers that go out with the next message the device receives (under stateMutex).
    std::vector<std::vector<uint8_t>> awaitingNextMessage;

    std::thread thread;

    void enqueue(std::vector<uint8_t> bytes, double dueMs, bool holdsBackLater = true)
    {
        enqueue(Scheduled{dueMs, std::move(bytes)}, holdsBackLater);
    }

    void enqueue(Scheduled entry, bool holdsBackLater = true)
    {
        double dueMs = entry.dueMs;
        const std::lock_guard<std::mutex> lock(outMutex);
        // One device answers in order, whatever each answer's delay; a merely
        // late answer holds nothing back. The queue stays in order of time.
        if (holdsBackLater)
        {
            lastDueMs = std::max(lastDueMs, dueMs);
            dueMs = lastDueMs;
        }
        const auto place = std::upper_bound(outgoing.begin(), outgoing.end(), dueMs,
                                            [](double due, const Scheduled& s) { return due < s.dueMs; });
        entry.dueMs = dueMs;
        outgoing.insert(place, std::move(entry));
        outChanged.notify_all();
    }

    /** A restart's first moment, on the device's thread (outMutex held): its
        ports go, to come back after restartMs. */
    void goAway(int restartMs)
    {
        restarting = true;
        vanished = true;
        Scheduled back;
        back.dueMs = nowMs() + restartMs;
        back.comesBack = true;
        const auto place = std::upper_bound(outgoing.begin(), outgoing.end(), back.dueMs,
                                            [](double due, const Scheduled& s) { return due < s.dueMs; });
        outgoing.insert(place, std::move(back));
    }

    /** Its second, without outMutex (the state lock is taken before it elsewhere):
        back, as new ports. */
    void comeBack()
    {
        {
            const std::lock_guard<std::mutex> state(stateMutex);
            portIdentifier = newPortIdentifier();
        }
        ++generation;
        vanished = false;
        restarting = false;
    }

    void startStreams(const DeviceBehaviour& behaviour)
    {
        const std::lock_guard<std::mutex> lock(outMutex);
        const double now = nowMs();
        clock.start(behaviour.timingClockIntervalMs, now);
        sensing.start(behaviour.activeSensing ? DeviceBehaviour::activeSensingIntervalMs : 0.0, now);
        outChanged.notify_all();
    }

    /** The stream whose beat comes first, or null when none runs. */
    Stream* nextStream()
    {
        Stream* next = nullptr;
        for (auto* stream : {&clock, &sensing})
            if (stream->isOn() && (next == nullptr || stream->nextMs < next->nextMs))
                next = stream;
        return next;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(outMutex);
        while (!stopping)
        {
            auto* stream = nextStream();
            const bool answerFirst =
                !outgoing.empty() && (stream == nullptr || outgoing.front().dueMs <= stream->nextMs);
            if (!answerFirst && stream == nullptr)
            {
                outChanged.wait(lock);
                continue;
            }

            const double wait = (answerFirst ? outgoing.front().dueMs : stream->nextMs) - nowMs();
            if (wait > 0.0)
            {
                outChanged.wait_for(lock, std::chrono::duration<double, std::milli>(wait));
                continue;
            }

            std::vector<uint8_t> bytes;
            if (answerFirst && (outgoing.front().restartMs >= 0 || outgoing.front().comesBack))
            {
                const auto entry = std::move(outgoing.front());
                outgoing.pop_front();
                if (entry.restartMs >= 0)
                    goAway(entry.restartMs);
                else
                {
                    lock.unlock();
                    comeBack();
                    lock.lock();
                }
                outChanged.notify_all();
                continue;
            }
            if (answerFirst)
            {
                bytes = std::move(outgoing.front().bytes);
                outgoing.pop_front();
                delivering = true;
            }
            else
            {
                bytes = {stream->byte};
                stream->advance(nowMs());
            }
            lock.unlock();
            deliver(bytes);
            lock.lock();
            delivering = false;
            outChanged.notify_all();
        }
    }

    void deliver(const std::vector<uint8_t>& bytes)
    {
        const double timeMs = nowMs();
        const bool deliverable = !bytes.empty() && !vanished;
        const std::lock_guard<std::mutex> listening(listenerMutex);
        const bool heard = deliverable && !listeners.empty();
        {
            // Recorded before it is handed over: whoever has the message finds
            // it in the record, however soon it looks.
            const std::lock_guard<std::mutex> lock(stateMutex);
            sent.push_back({timeMs, bytes, heard});
        }
        if (!deliverable)
            return;

        const juce::MidiMessage message(bytes.data(), (int)bytes.size(), timeMs * 0.001);
        for (auto* listener : listeners)
            listener->messageFromDevice(message);
    }
};

EmulatedDevice::EmulatedDevice(DeviceBehaviour behaviour) : impl(std::make_unique<Impl>())
{
    impl->protocol.setBehaviour(behaviour);
    impl->startStreams(behaviour);
    impl->thread = std::thread([this] { impl->run(); });
    if (behaviour.realTimePriority)
        runAsADeviceWithItsOwnProcessor(impl->thread);
}

EmulatedDevice::~EmulatedDevice()
{
    {
        const std::lock_guard<std::mutex> lock(impl->outMutex);
        impl->stopping = true;
        impl->outChanged.notify_all();
    }
    impl->thread.join();
}

void EmulatedDevice::setBehaviour(const DeviceBehaviour& behaviour)
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    impl->protocol.setBehaviour(behaviour);
    impl->startStreams(behaviour);
}

DeviceBehaviour EmulatedDevice::getBehaviour() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->protocol.getBehaviour();
}

void EmulatedDevice::receiveFromTool(const juce::MidiMessage& message)
{
    receiveFromTool(message.getRawData(), message.getRawDataSize());
}

void EmulatedDevice::receiveFromTool(const uint8_t* data, int size)
{
    if (impl->vanished || data == nullptr || size <= 0)
        return;

    const double arrivalMs = nowMs();
    std::vector<uint8_t> bytes(data, data + size);

    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    auto response = impl->protocol.handle(bytes);

    ReceivedMessage record;
    record.timeMs = arrivalMs;
    record.bytes = std::move(bytes);
    record.step = response.step;
    record.packetNumber = response.packetNumber;
    record.problem = response.problem;
    record.answeredStatus = response.answeredStatus;
    impl->received.push_back(std::move(record));
    impl->receivedChanged.notify_all();

    if (response.vanish)
        impl->vanished = true;

    // Queued under the state lock, so answers leave in the order their messages came.
    auto held = std::exchange(impl->awaitingNextMessage, {});
    for (auto& bytes : held)
        impl->enqueue(std::move(bytes), arrivalMs, false);
    for (auto& message : response.messages)
    {
        if (message.awaitsNextMessage)
            impl->awaitingNextMessage.push_back(std::move(message.bytes));
        else
            impl->enqueue(std::move(message.bytes), arrivalMs + message.delayMs, message.holdsBackLater);
    }
    // After its last answer has gone out.
    if (response.restartMs >= 0)
    {
        Scheduled restart;
        restart.dueMs = arrivalMs;
        restart.restartMs = response.restartMs;
        impl->enqueue(std::move(restart));
    }
}

void EmulatedDevice::sendToTool(std::vector<uint8_t> bytes, int delayMs)
{
    impl->enqueue(std::move(bytes), nowMs() + std::max(0, delayMs));
}

void EmulatedDevice::addListener(Listener* listener)
{
    const std::lock_guard<std::mutex> lock(impl->listenerMutex);
    if (std::find(impl->listeners.begin(), impl->listeners.end(), listener) == impl->listeners.end())
        impl->listeners.push_back(listener);
}

void EmulatedDevice::removeListener(Listener* listener)
{
    const std::lock_guard<std::mutex> lock(impl->listenerMutex);
    auto& listeners = impl->listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

juce::String EmulatedDevice::getPortIdentifier() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->portIdentifier;
}

void EmulatedDevice::setPortIdentifier(const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    impl->portIdentifier = identifier;
}

bool EmulatedDevice::hasVanished() const
{
    return impl->vanished;
}

bool EmulatedDevice::isRestarting() const
{
    return impl->restarting;
}

int EmulatedDevice::getPortGeneration() const
{
    return impl->generation;
}

void EmulatedDevice::setVanished(bool vanished)
{
    impl->vanished = vanished;
}

bool EmulatedDevice::waitUntilIdle(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl->outMutex);
    return impl->outChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return impl->outgoing.empty() && !impl->delivering; });
}

bool EmulatedDevice::waitForReceivedCount(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl->stateMutex);
    return impl->receivedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [this, count] { return impl->received.size() >= count; });
}

std::vector<ReceivedMessage> EmulatedDevice::getReceived() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->received;
}

std::vector<ReceivedMessage> EmulatedDevice::getReceived(DeviceStep step) const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    std::vector<ReceivedMessage> ofStep;
    for (const auto& message : impl->received)
        if (message.step == step)
            ofStep.push_back(message);
    return ofStep;
}

std::vector<SentMessage> EmulatedDevice::getSent() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->sent;
}

juce::StringArray EmulatedDevice::getProblems() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    juce::StringArray problems;
    for (const auto& message : impl->received)
        if (message.problem.isNotEmpty())
            problems.add(juce::String(getDeviceStepName(message.step)) + ": " + message.problem);
    return problems;
}

std::vector<uint8_t> EmulatedDevice::readMemory(uint32_t address, uint32_t length) const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->protocol.readMemory(address, length);
}

uint64_t EmulatedDevice::getWrittenByteCount() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->protocol.getWrittenByteCount();
}

SoftwareVersion EmulatedDevice::getInstalledVersion(uint8_t blockCode) const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->protocol.getInstalledVersion(blockCode);
}

std::vector<uint8_t> EmulatedDevice::getPreparationImage() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->protocol.getPreparationImage();
}

std::vector<uint8_t> EmulatedDevice::getPreparationCommand() const
{
    const std::lock_guard<std::mutex> lock(impl->stateMutex);
    return impl->protocol.getPreparationCommand();
}
