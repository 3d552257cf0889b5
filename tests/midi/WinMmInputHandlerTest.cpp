/*
 * Plays hand-made driver notifications into WinMmInputHandler and checks two results: the messages
 * that reach the callback and the order in which buffers are handed back. A table of cases covers
 * a started handler, each case on a fresh Fixture. Separate tests cover stopping and restarting, a
 * stop while another thread keeps notifying, and the trace lines for invalid input. No MIDI driver
 * takes part.
 */
#include "midi/WinMmInputHandler.h"
#include "midi/MidiTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

struct Recorder : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> scope(lock);
        messages.emplace_back(message.getRawData(), message.getRawData() + message.getRawDataSize());
    }

    // Returns a copy and clears nothing, so a later call repeats the earlier messages.
    std::vector<Bytes> taken()
    {
        const std::lock_guard<std::mutex> scope(lock);
        return messages;
    }

    std::mutex lock;
    std::vector<Bytes> messages;
};

// An exclusive message as the device's long answers are: F0, a pattern, F7.
Bytes exclusive(size_t length)
{
    Bytes bytes(length);
    // The mask keeps data bytes below 0x80, and adding the length makes messages of different
    // lengths differ: byte 1 is 0x28 for length 9. The length must be at least 2 to hold both F0
    // and F7.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = (uint8_t)((i * 31 + length) & 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Only the end is clamped, so a last piece may be shorter than a buffer; from must not exceed the
// size.
Bytes piece(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + (long)from, bytes.begin() + (long)std::min(to, bytes.size()));
}

// Works on its own copy. When calls are nested, the inner insertion comes first: FE put at 30,
// then F8 at 10, leaves FE at 31.
Bytes withInside(Bytes bytes, size_t at, uint8_t realTime)
{
    bytes.insert(bytes.begin() + (long)at, realTime);
    return bytes;
}

/** One notification of the driver: short data, a filled buffer or an error. */
struct Notification
{
    enum Kind
    {
        shortData,
        longData,
        shortError,
        longError
    } kind;
    // The status is in the lowest byte and the data bytes follow upwards: 0x007F4090 is 90 40 7F.
    // Bytes above the message's own length are ignored, so 0x00AB12C5 is C5 12.
    uint32_t packed = 0;
    int buffer = -1;
    Bytes bytes;
};

Notification shortData(uint32_t packed)
{
    return {Notification::shortData, packed, -1, {}};
}

Notification longData(int buffer, Bytes bytes)
{
    return {Notification::longData, 0, buffer, std::move(bytes)};
}

Notification longError(int buffer, Bytes bytes)
{
    return {Notification::longError, 0, buffer, std::move(bytes)};
}

struct Fixture
{
    Recorder recorder;
    std::vector<int> handedBack;
    // The lambda keeps this Fixture's address, so a Fixture must not be copied or moved. The
    // handler is declared last so that the recorder and the list exist before it and outlive it.
    WinMmInputHandler handler{recorder, [this](int buffer) { handedBack.push_back(buffer); }};

    void play(const std::vector<Notification>& notifications)
    {
        for (const auto& n : notifications)
        {
            if (n.kind == Notification::shortData)
                handler.shortData(n.packed);
            else if (n.kind == Notification::shortError)
                handler.shortError(n.packed);
            else if (n.kind == Notification::longData)
                handler.longData(n.buffer, n.bytes.data(), n.bytes.size());
            else
                handler.longError(n.buffer, n.bytes.data(), n.bytes.size());
        }
    }
};

// The trace writer is global; the destructor removes it even when an ASSERT leaves the test early.
// Lines are appended without a lock, so tracing has to come from the test's own thread.
struct ScopedTraceCapture
{
    ScopedTraceCapture()
    {
        setMidiTraceWriter([this](const std::string& line) { lines.push_back(line); });
    }
    ~ScopedTraceCapture() { setMidiTraceWriter(nullptr); }

    std::vector<std::string> lines;
};

// Both answers must stand above the table, which copies pieces of them while it is being built in
// order of definition.
const Bytes answer1200 = exclusive(1200);
const Bytes answer300 = exclusive(300);
// The cases need a size from 240 to 299: five buffers must hold 1200 bytes, and 300 bytes must not
// fit in one.
constexpr size_t size = WinMmInputHandler::bufferSize;

struct Case
{
    const char* name;
    std::vector<Notification> notifications;
    std::vector<Bytes> delivered;
    std::vector<int> handedBack;
};

// In the bad buffer case the error discards the start held from buffer 0, so buffer 2 brings a
// rest without F0 and only the 9-byte message arrives. In the last case F7 lies past the buffer's
// end, so the message never completes.
const Case cases[] = {
    {"an identity answer in one buffer",
     {longData(0, {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7})},
     {{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}},
     {0}},
    // Under Wine the driver completes every buffer of a long message before the
    // first of their notifications comes.
    {"1200 bytes in five buffers",
     {longData(0, piece(answer1200, 0, size)), longData(1, piece(answer1200, size, 2 * size)),
      longData(2, piece(answer1200, 2 * size, 3 * size)), longData(3, piece(answer1200, 3 * size, 4 * size)),
      longData(4, piece(answer1200, 4 * size, 5 * size))},
     {answer1200},
     {0, 1, 2, 3, 4}},
    {"a timing clock between two buffers of one message",
     {longData(7, piece(answer300, 0, size)), shortData(0xF8), longData(8, piece(answer300, size, 300))},
     {{0xF8}, answer300},
     {7, 8}},
    {"clock and active sensing inside a buffer",
     {longData(0, withInside(withInside(exclusive(40), 30, 0xFE), 10, 0xF8))},
     {{0xF8}, {0xFE}, exclusive(40)},
     {0}},
    {"real-time bytes between whole answers",
     {shortData(0xF8), longData(0, exclusive(9)), shortData(0xFE), longData(1, exclusive(9)),
      shortData(0xF8)},
     {{0xF8}, exclusive(9), {0xFE}, exclusive(9), {0xF8}},
     {0, 1}},
    {"short messages take only their own length's bytes",
     {shortData(0x007F4090), shortData(0x00AB12C5), shortData(0x123456F8), shortData(0x00000040)},
     {{0x90, 0x40, 0x7F}, {0xC5, 0x12}, {0xF8}},
     {}},
    {"an empty buffer goes back and delivers nothing", {longData(3, {})}, {}, {3}},
    {"a bad buffer drops the message it ends and goes back",
     {longData(0, piece(answer300, 0, size)), longError(1, {0x12, 0x34}),
      longData(2, piece(answer300, size, 300)), longData(3, exclusive(9))},
     {exclusive(9)},
     {0, 1, 2, 3}},
    // A driver's count is not trusted past the buffer's end.
    {"no more than a buffer's bytes are read", {longData(5, exclusive(size + 4))}, {}, {5}},
};
} // namespace

TEST(WinMmInputHandler, DeliversWholeMessagesAndHandsEachBufferBackFromItsOwnNotification)
{
    for (const auto& c : cases)
    {
        Fixture fixture;
        fixture.handler.start();
        fixture.play(c.notifications);
        EXPECT_EQ(fixture.recorder.taken(), c.delivered) << c.name;
        EXPECT_EQ(fixture.handedBack, c.handedBack) << c.name;
    }
}

TEST(WinMmInputHandler, StoppedDeliversNothingAndKeepsNoBuffer)
{
    Fixture fixture;
    fixture.play({longData(0, exclusive(9)), shortData(0xF8)});
    fixture.handler.start();
    fixture.play({longData(1, piece(answer300, 0, size))});
    fixture.handler.stop();
    // A stopping driver hands back every queued buffer, filled or not.
    fixture.play({longData(2, piece(answer300, size, 300)), longData(3, {}), shortData(0xF8)});
    EXPECT_TRUE(fixture.recorder.taken().empty());
    // Buffer 0 came before the start and buffers 2 and 3 after the stop, so only buffer 1 went
    // back.
    EXPECT_EQ(fixture.handedBack, std::vector<int>{1});

    // Started again, the message begun before is forgotten: its rest alone is no message.
    fixture.handler.start();
    fixture.play({longData(4, piece(answer300, size, 300)), longData(5, exclusive(9))});
    EXPECT_EQ(fixture.recorder.taken(), std::vector<Bytes>{exclusive(9)});
    // The list runs on from before the restart: buffer 4 goes back although its bytes deliver
    // nothing.
    EXPECT_EQ(fixture.handedBack, (std::vector<int>{1, 4, 5}));
}

TEST(WinMmInputHandler, NothingArrivesOnceStopHasReturned)
{
    struct Counter : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override { ++count; }
        std::atomic<int> count{0};
    } counter;
    WinMmInputHandler handler(counter, [](int) {});
    handler.start();

    std::atomic<bool> stopped{false};
    std::thread driver(
        [&]
        {
            // Notifications keep coming while the input closes, as a driver's thread sends them.
            for (int afterStop = 0; afterStop < 10000;)
            {
                handler.shortData(0xF8);
                // Counts only once the flag is seen, so the notifications go on long after stop()
                // has returned.
                afterStop += stopped.load() ? 1 : 0;
            }
        });
    // Waits until the driver thread is delivering, so that stop() falls in the middle of the
    // stream.
    while (counter.count.load() < 1000)
        std::this_thread::yield();
    handler.stop();
    // Read after stop() and before the flag is set: a callback still running at this point would
    // raise the count and fail the comparison below.
    const int atStop = counter.count.load();
    stopped = true;
    driver.join();
    EXPECT_EQ(counter.count.load(), atStop);
}

TEST(WinMmInputHandler, TracesWhatTheDriverFoundInvalid)
{
    ScopedTraceCapture trace;
    Fixture fixture;
    fixture.handler.start();
    fixture.handler.shortError(0x007F4090);
    const auto bad = exclusive(20);
    fixture.handler.longError(0, bad.data(), bad.size());
    fixture.handler.stop();
    // Comes after the stop and must leave no trace, hence two lines and not three.
    fixture.handler.shortError(0x007F4090);

    ASSERT_EQ(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[0], "[Input] MIM_ERROR 3 bytes: 90 40 7F");
    // The line gives the full length of 20 but shows only the first 16 bytes, with dots for the
    // rest.
    EXPECT_EQ(trace.lines[1], "[Input] MIM_LONGERROR 20 bytes: " +
                                  juce::String::toHexString(bad.data(), 16, 1).toUpperCase().toStdString() +
                                  " ...");
    EXPECT_TRUE(fixture.recorder.taken().empty());
}
