/*
 * Checks the engine's link to the device: how it waits for exclusive messages, what it drops
 * before a request, and which trace lines, texts and progress values it hands to its outputs. Many
 * tests open no port and put messages straight into MidiManager's queue, then call
 * receiveExclusive or sendExclusive and compare the bytes, the time taken and the trace. The trace
 * is often emptied just before the call under test, so that the comparison sees that call's lines
 * alone. The queue belongs to the one MidiManager instance, so what a test leaves in it can be met
 * by a later test in the same process.
 */
#include "engine/EngineIo.h"
#include "EmulatedDeviceTest.h"
#include "engine/Protocol.h"

#include "RecordingOutputs.h"
#include "core/AsyncActionBroadcaster.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"
#include "support/MessagePump.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
// Builds F0, then bytes counting up from fill + 1, then F7: length 12 and fill 0x10 give F0 11 12
// up to 1A F7. The differing bytes make a shifted or wrongly cut copy visible. The length must be
// at least 2, or F0 and F7 would fall on the same byte.
juce::MidiMessage exclusiveOfLength(int length, uint8_t fill)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length), fill);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    // The mask keeps the count below 0x80, as data bytes of an exclusive message must be.
    for (int i = 1; i < length - 1; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((fill + i) & 0x7F);
    return juce::MidiMessage(bytes.data(), length, 0.0);
}

// Appends a message as the MIDI input thread does.
void deliver(const juce::MidiMessage& message)
{
    MidiManager::getInstance()->handleIncomingMidiMessage(nullptr, message);
}

// Milliseconds as an unsigned number, so that the difference of two readings stays right when the
// counter wraps between them.
uint32_t now()
{
    return juce::Time::getMillisecondCounter();
}

// Processor time spent by all threads of the process, not time on the clock. A thread asleep adds
// next to nothing, while one that polls without pause adds about a second for each second.
double processCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Keeps the actions in the order they arrive. They are delivered through the message loop, so a
// test has to pump messages before it reads the list.
class RecordingListener : public juce::ActionListener
{
public:
    void actionListenerCallback(const juce::String& action) override
    {
        received.push_back(action.toStdString());
    }
    std::vector<std::string> received;
};
} // namespace

TEST(EngineReceive, TakesAQueuedMessageAtOnceEvenWithALimitOfZero)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    const auto queued = exclusiveOfLength(12, 0x10);
    deliver(queued);

    uint8_t buffer[replyBufferSize] = {};
    outputs.takeTrace();
    // A limit of 0 still means one look into the queue; it rules out waiting, not taking what is
    // there.
    const int received = io.receiveExclusive(buffer, replyBufferSize, 0);
    EXPECT_EQ(outputs.takeTrace(), "");

    ASSERT_EQ(received, 12);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12),
              std::vector<uint8_t>(queued.getRawData(), queued.getRawData() + 12));
}

TEST(EngineReceive, AQueuedMessageIsNotWaitedForUnderALongLimit)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    deliver(exclusiveOfLength(8, 0x20));

    uint8_t buffer[replyBufferSize] = {};
    const uint32_t start = now();
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 5000), 8);
    EXPECT_LT(now() - start, 1000u);
}

TEST(EngineReceive, TimesOutAfterItsLimitWithTheTraceLine)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    struct Case
    {
        uint32_t limitMs;
    };
    for (const Case c : {Case{0}, Case{10}, Case{120}})
    {
        SCOPED_TRACE(c.limitMs);
        uint8_t buffer[replyBufferSize] = {};
        outputs.takeTrace();
        const uint32_t start = now();
        const int received = io.receiveExclusive(buffer, replyBufferSize, c.limitMs);
        const uint32_t elapsed = now() - start;
        // The line is written for a limit of 0 as well, so an empty queue is traced however short
        // the wait.
        EXPECT_EQ(outputs.takeTrace(), "[Receive] TIMEOUT\n");

        EXPECT_EQ(received, 0);
        // The limit is kept in full, so there is no slack below it; the second allowed above it is
        // for a busy machine.
        EXPECT_GE(elapsed, c.limitMs);
        EXPECT_LT(elapsed, c.limitMs + 1000);
    }
}

TEST(EngineReceive, AWakeUpWithoutAMessageDoesNotEndTheWaitEarly)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    // An append leaves the queue's signal set; taking the message behind the
    // receiver's back leaves a wake-up with nothing to take.
    deliver(exclusiveOfLength(6, 0));
    juce::MidiMessage taken;
    ASSERT_TRUE(MidiManager::getInstance()->popMessage(taken));

    uint8_t buffer[replyBufferSize] = {};
    outputs.takeTrace();
    const uint32_t start = now();
    // The leftover signal ends the first sleep at once. The receiver has to find the queue empty
    // and go back to sleep for the rest of the 100 ms, instead of taking the signal for an answer.
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 100), 0);
    EXPECT_GE(now() - start, 100u);
    outputs.takeTrace();
}

TEST(EngineReceive, AMessageArrivingDuringTheWaitEndsItWhenItArrives)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    // As in the program, the instance exists before a second thread asks for it.
    MidiManager::getInstance();
    std::thread device(
        []
        {
            juce::Thread::sleep(60);
            deliver(exclusiveOfLength(9, 0x30));
        });

    uint8_t buffer[replyBufferSize] = {};
    const uint32_t start = now();
    const int received = io.receiveExclusive(buffer, replyBufferSize, 3000);
    const uint32_t elapsed = now() - start;
    // A std::thread that is destroyed while still joinable ends the program, so the join has to
    // happen before the test returns.
    device.join();

    EXPECT_EQ(received, 9);
    // Less than the 60 ms of the sleep, because the thread starts before the clock is read and
    // part of its sleep may already be over.
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 1500u);
}

TEST(EngineReceive, WaitingUsesAlmostNoProcessorTime)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    uint8_t buffer[replyBufferSize] = {};
    outputs.takeTrace();
    const double cpuBefore = processCpuSeconds();
    const uint32_t start = now();
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 1000), 0);
    const uint32_t elapsed = now() - start;
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    outputs.takeTrace();

    // Polling without pause would spend the whole second on a core.
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(cpuUsed, 0.25) << "processor seconds spent over a wait of " << elapsed << " ms";
}

TEST(EngineReceive, AnOversizedMessageIsCutToTheBufferAndNothingBeyondIsWritten)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    const auto big = exclusiveOfLength(1500, 0x05);
    deliver(big);

    // Sixteen guard bytes follow the size passed to the call. 0xAA cannot come from the message,
    // whose data bytes are below 0x80, so a changed guard byte means the copy ran too far.
    std::vector<uint8_t> buffer(replyBufferSize + 16, 0xAA);
    // The result is the number of bytes copied, not the message's length of 1500.
    ASSERT_EQ(io.receiveExclusive(buffer.data(), replyBufferSize, 0), replyBufferSize);
    // The first bytes are the ones kept, so a message that was cut no longer ends in F7.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + replyBufferSize),
              std::vector<uint8_t>(big.getRawData(), big.getRawData() + replyBufferSize));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + replyBufferSize, buffer.end()),
              std::vector<uint8_t>(16, 0xAA));
}

TEST(EngineReceive, ExclusiveMessagesComeOutOldestFirstAndEverythingElseIsPassedBy)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    deliver(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
    deliver(juce::MidiMessage::midiClock());
    deliver(exclusiveOfLength(7, 0x11));
    deliver(juce::MidiMessage(0xFE, 0.0));
    deliver(juce::MidiMessage::controllerEvent(3, 7, 99));
    deliver(exclusiveOfLength(12, 0x22));

    uint8_t buffer[replyBufferSize] = {};
    outputs.takeTrace();
    // Takes the note and the clock byte out of the queue on the way to the first exclusive message
    // and stops there; the FE byte, the controller and the 12-byte message stay queued for the
    // next call.
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 0), 7);
    EXPECT_EQ(buffer[0], 0xF0);
    // The first byte after F0 is fill + 1, so 0x12 identifies the message made with 0x11.
    EXPECT_EQ(buffer[1], 0x12);
    EXPECT_EQ(outputs.takeTrace(), "[Receive] PASSED 3 bytes: 90 3C 64\n"
                                   "[Receive] PASSED 1 bytes: F8\n");

    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 0), 12);
    EXPECT_EQ(buffer[1], 0x23);
    // Status bytes count channels from 0, so channel 3 prints as B2; the value 99 is 63 in
    // hexadecimal.
    EXPECT_EQ(outputs.takeTrace(), "[Receive] PASSED 1 bytes: FE\n"
                                   "[Receive] PASSED 3 bytes: B2 07 63\n");
}

TEST(EngineReceive, OnlyMessagesThatAreNotExclusiveLeaveTheWaitToItsLimit)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    deliver(juce::MidiMessage::midiClock());
    deliver(juce::MidiMessage::noteOff(1, 60));

    uint8_t buffer[replyBufferSize] = {};
    outputs.takeTrace();
    const uint32_t start = now();
    // Neither message counts as an answer: both are taken out and traced, and the wait then runs
    // to its limit and closes with the timeout line.
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 100), 0);
    EXPECT_GE(now() - start, 100u);
    EXPECT_EQ(outputs.takeTrace(), "[Receive] PASSED 1 bytes: F8\n"
                                   "[Receive] PASSED 3 bytes: 80 3C 00\n"
                                   "[Receive] TIMEOUT\n");
}

// Outputs that are slow to write a line while the device's clock runs: one
// more clock byte arrives for every line written.
class TracingSlowerThanTheClock : public RecordingOutputs
{
public:
    void writeTraceLine(const std::string& line) override
    {
        RecordingOutputs::writeTraceLine(line);
        // One dropped message leads to one line and one new message, so a drop that went on until
        // the queue was empty would find something each time.
        deliver(juce::MidiMessage::midiClock());
    }
};

TEST(EngineSend, AClockFasterThanTheTraceDoesNotHoldTheRequestBack)
{
    TracingSlowerThanTheClock outputs;
    EngineIo io(outputs);
    for (int i = 0; i < 10; ++i)
        deliver(juce::MidiMessage::midiClock());

    // Without a bound this never returns. No port pair is open: the send fails.
    const uint8_t request[] = {0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x00, 0x01, 0xF7};
    EXPECT_FALSE(io.sendExclusive(request, sizeof(request)));

    // The ten queued before the request, no more.
    const auto trace = outputs.takeTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 10);
    // What came while the lines were written is left for the wait, which passes it by.
    juce::MidiMessage left;
    int leftCount = 0;
    // Counting them also empties the queue for whatever runs next.
    while (MidiManager::getInstance()->popMessage(left))
        ++leftCount;
    EXPECT_GT(leftCount, 0);
}

TEST(EngineSend, MessagesQueuedBeforeARequestAreDroppedWithTheirFirstBytes)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    deliver(exclusiveOfLength(20, 0x01));
    deliver(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
    deliver(juce::MidiMessage(0xFE, 0.0));
    outputs.takeTrace();

    // No port pair is open: the send fails, but what was queued is gone all the same.
    const uint8_t request[] = {0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x00, 0x01, 0xF7};
    EXPECT_FALSE(io.sendExclusive(request, sizeof(request)));
    // The count is the message's full length, but of the 20 bytes the line shows the first eight:
    // F0 and then 02 to 08.
    EXPECT_EQ(outputs.takeTrace(), "[Receive] STALE 20 bytes: F0 02 03 04 05 06 07 08\n"
                                   "[Receive] STALE 3 bytes: 90 3C 64\n"
                                   "[Receive] STALE 1 bytes: FE\n");
    juce::MidiMessage left;
    EXPECT_FALSE(MidiManager::getInstance()->popMessage(left));
}

namespace
{
// Outputs whose every trace line takes a while, as a writer to a reader that
// paused does, and may let the device send more meanwhile.
class SlowTrace : public RecordingOutputs
{
public:
    // Sleep after each line, in milliseconds.
    int pauseMs = 0;
    // Clock bytes put into the queue while one line is written.
    int messagesPerLine = 0;
    // Counts lines over the object's life; from the 5000th line on, no more messages are let in.
    int linesWritten = 0;

    void writeTraceLine(const std::string& line) override
    {
        RecordingOutputs::writeTraceLine(line);
        // Bounded, so that a drop that never ends still ends the test.
        if (++linesWritten < 5000)
            for (int i = 0; i < messagesPerLine; ++i)
                deliver(juce::MidiMessage::midiClock());
        if (pauseMs > 0)
            juce::Thread::sleep(pauseMs);
    }
};
} // namespace

TEST(EngineReceive, AnAnswerThatArrivedInTimeCountsThoughTheTraceHeldTheEngineBack)
{
    SlowTrace outputs;
    EngineIo io(outputs);
    outputs.takeTrace();
    // The clock's bytes come first, and writing their trace lines takes longer
    // than the limit: the answer behind them arrived long before it.
    for (int i = 0; i < 10; ++i)
        deliver(juce::MidiMessage::midiClock());
    deliver(exclusiveOfLength(9, 0x33));
    // Switched on last, so that the lines written by the receive call are the ones that take 10 ms
    // each.
    outputs.pauseMs = 10;

    uint8_t buffer[replyBufferSize] = {};
    // Ten lines of 10 ms take about 100 ms, well past the limit of 30. The answer counts because
    // it was queued before the limit, whatever the time when the engine gets to look at it.
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 30), 9);
    EXPECT_EQ(juce::String(outputs.takeTrace()).indexOf("TIMEOUT"), -1);
}

TEST(EngineReceive, AMessageThatArrivedAfterTheLimitIsNotTakenAndStaysForTheNextRequest)
{
    // Made before the thread that delivers to it starts.
    MidiManager::getInstance();
    RecordingOutputs outputs;
    EngineIo io(outputs);
    uint8_t buffer[replyBufferSize] = {};
    std::thread late(
        []
        {
            juce::Thread::sleep(60);
            deliver(exclusiveOfLength(9, 0x44));
        });

    // The limit ends about 40 ms before the message is delivered.
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 20), 0);
    // Waiting for the thread makes certain that the message is queued before the next request goes
    // out.
    late.join();
    // The next request drops it as stale.
    outputs.takeTrace();
    const uint8_t request[] = {0xF0, 0x7D, 0xF7};
    // The result is not looked at: no pair is open in this test, and the drop takes place before
    // the send can fail.
    io.sendExclusive(request, sizeof(request));
    // Fill 0x44 makes the first data byte 45. Eight of the nine bytes are printed, so the closing
    // F7 does not appear.
    EXPECT_EQ(outputs.takeTrace(), "[Receive] STALE 9 bytes: F0 45 46 47 48 49 4A 4B\n");
}

TEST(EngineSend, TheDropBeforeARequestTakesWhatWasQueuedThenAndNoMore)
{
    SlowTrace outputs;
    EngineIo io(outputs);
    deliver(juce::MidiMessage::midiClock());
    deliver(juce::MidiMessage::midiClock());
    outputs.takeTrace();
    // A flood: each trace line of the drop lets two more messages in.
    outputs.messagesPerLine = 2;

    const uint8_t request[] = {0xF0, 0x7D, 0xF7};
    io.sendExclusive(request, sizeof(request));

    EXPECT_EQ(outputs.takeTrace(), "[Receive] STALE 1 bytes: F8\n[Receive] STALE 1 bytes: F8\n");
    juce::MidiMessage message;
    int left = 0;
    while (MidiManager::getInstance()->popMessage(message))
        ++left;
    // Two messages were dropped, each with one trace line, and each line let two more in: 2 x 2 =
    // 4 stay queued.
    EXPECT_EQ(left, 4);
}

TEST(EngineReceive, AFullQueueKeepsTheAnswerAndTracesWhatItDropped)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    outputs.takeTrace();
    // Fills the queue to its last place, so each message delivered after the loop finds it full.
    for (size_t i = 0; i < MidiManager::maxQueuedMessages; ++i)
        deliver(juce::MidiMessage::midiClock());
    // One clock byte too many, then the answer, then one more clock byte.
    deliver(juce::MidiMessage::midiClock());
    deliver(exclusiveOfLength(9, 0x55));
    deliver(juce::MidiMessage::midiClock());

    uint8_t buffer[replyBufferSize] = {};
    EXPECT_EQ(io.receiveExclusive(buffer, replyBufferSize, 0), 9);
    const juce::String trace(outputs.takeTrace());
    // Three messages beyond the capacity make three dropped. The answer was one of the three late
    // ones and still came through, so a queued clock byte had to give way to it.
    EXPECT_TRUE(trace.contains("[Receive] DROPPED 3 messages: the queue was full\n"))
        << trace.substring(0, 200);
    // The first and the last match are at the same place, so one line sums up all three.
    EXPECT_EQ(trace.indexOf("[Receive] DROPPED"), trace.lastIndexOf("[Receive] DROPPED"));
}

TEST(EngineReceive, ReplyTimeoutWritesTimeoutText)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    char errorText[256] = "earlier text";
    uint8_t buffer[replyBufferSize] = {};
    outputs.takeTrace();
    // A timeout overwrites the text, while a reply, as checked further down, leaves it alone. The
    // text therefore tells something about a call just when that call returned 0.
    EXPECT_EQ(io.receiveReply(buffer, replyBufferSize, errorText, 5), 0);
    outputs.takeTrace();
    EXPECT_STREQ(errorText, "Timeout...");

    deliver(exclusiveOfLength(5, 0));
    std::snprintf(errorText, sizeof(errorText), "%s", "kept");
    EXPECT_EQ(io.receiveReply(buffer, replyBufferSize, errorText, 5), 5);
    EXPECT_STREQ(errorText, "kept");
}

TEST(EngineSend, FailsWithoutAnOpenPortPair)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    const uint8_t message[] = {0xF0, 0x7D, 0x23, 0x01, 0x00, 0xF7};
    EXPECT_FALSE(io.sendExclusive(message, sizeof(message)));
}

class EngineSendToDevice : public EmulatedDeviceTest
{
};

TEST_F(EngineSendToDevice, TheDeviceGetsExactlyTheBytesAndItsAnswerComesBack)
{
    const std::vector<uint8_t> request{0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x00, 0x01, 0xF7};
    ASSERT_TRUE(io.sendExclusive(request.data(), static_cast<int>(request.size())));

    uint8_t reply[replyBufferSize] = {};
    const int received = io.receiveExclusive(reply, replyBufferSize, 2000);
    // Waits until the device has the request on record before that record is read.
    ASSERT_TRUE(device->waitForReceivedCount(1));

    const auto messages = device->getReceived();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, request);
    EXPECT_EQ(messages[0].step, DeviceStep::identity);
    ASSERT_EQ(device->getSent().size(), 1u);
    // The reply is compared with the device's own record of what it sent, so the test depends on
    // no fixed reply bytes.
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + received), device->getSent()[0].bytes);
}

TEST(EngineReplyBody, FieldsMustLieBeforeTheEndOfExclusive)
{
    const uint8_t reply[] = {0xF0, 0x7D, 0x23, 0x01, 0x03, 0x01, 0x02, 0xF7};
    const uint8_t cut[] = {0xF0, 0x7D, 0x23, 0x01, 0x03, 0x01, 0x02};
    struct Case
    {
        const uint8_t* bytes;
        int length;
        int position;
        int count;
        bool expected;
    };
    // The F7 of the first array is at position 7, so the body ends at 6: two bytes from 5 fit,
    // three would take in the F7, and none at 7 is allowed. A given length of 7 still covers
    // positions 5 and 6, a length of 6 does not. The second array has no F7, so its length alone
    // sets the end. An empty reply and a negative position have no body.
    const Case cases[] = {
        {reply, 8, 5, 2, true}, {reply, 8, 5, 3, false}, {reply, 8, 7, 0, true},
        {reply, 7, 5, 2, true}, {reply, 6, 5, 2, false}, {cut, 7, 5, 2, true},
        {cut, 7, 6, 2, false},  {reply, 0, 0, 1, false}, {reply, 8, -1, 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "length " << c.length << " at " << c.position << " count " << c.count);
        EXPECT_EQ(replyHasBody(c.bytes, c.length, c.position, c.count), c.expected);
    }
    // An end of exclusive inside the field is no body byte, whatever follows it.
    const uint8_t ended[] = {0xF0, 0x7D, 0x23, 0x01, 0x03, 0xF7, 0x02, 0xF7};
    EXPECT_FALSE(replyHasBody(ended, 8, 5, 2));
}

TEST(EngineOutputs, TraceLinesPrintRowBeforeColumn)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    outputs.takeTrace();
    // The column is passed first and the row second, so 210 and 3 are printed as (3:210).
    io.PutTextMain1(210, 3, "1.02");
    io.PutTextMain2(0, 1, "Now Updating...");
    io.textout("Waiting...");
    // An empty text still gets a line, with the space after the colon.
    io.textout("");
    EXPECT_EQ(outputs.takeTrace(), "PutTextMain1 (3:210): 1.02\n"
                                   "PutTextMain2 (1:0): Now Updating...\n"
                                   "textout: Waiting...\n"
                                   "textout: \n");
}

TEST(EngineOutputs, TextsAndProgressReachTheOutputsInOrderBesideTheirTraceLines)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    io.reportProgressRange(5000);
    io.reportProgressValue(4000);
    io.PutTextMain2(0, 0, "Now Updating...(50%)");
    io.textout("Waiting...");
    io.PutTextMain1(200, 0, "trace only");

    // The two records differ on purpose of the calls: a progress range or value gives an event and
    // no trace line, PutTextMain1 gives a trace line and no event, and the other two texts give
    // both.
    EXPECT_THAT(outputs.takeEvents(),
                testing::ElementsAre(rangeEvent(5000), progressEvent(4000), mainEvent("Now Updating...(50%)"),
                                     messageEvent("Waiting...")));
    EXPECT_EQ(outputs.takeTrace(), "PutTextMain2 (0:0): Now Updating...(50%)\n"
                                   "textout: Waiting...\n"
                                   "PutTextMain1 (0:200): trace only\n");
}

TEST(EngineOutputs, TheCheckOutputsOfTheProductPostNothing)
{
    RecordingListener listener;
    AsyncActionBroadcaster::getInstance()->addActionListener(&listener);

    StandardOutputTrace trace;
    EngineIo io(trace);
    io.PutTextMain2(0, 0, "main");
    io.textout("message");
    io.reportProgressRange(100);
    io.reportProgressValue(50);

    // Actions arrive through the message loop, so the empty list below would prove nothing unless
    // the loop had been given time to deliver one.
    pumpMessagesFor(100);
    // The broadcaster outlives the test and must not be left with a pointer to a local listener.
    AsyncActionBroadcaster::getInstance()->removeActionListener(&listener);
    EXPECT_TRUE(listener.received.empty());
}

TEST(EngineOutputs, EachOutputReachesTheWindowWithExactlyOneAction)
{
    RecordingListener listener;
    AsyncActionBroadcaster::getInstance()->addActionListener(&listener);
    auto* target = UpdateProcessor::getInstance();
    std::vector<std::string> trace;
    target->setTraceWriter([&trace](const std::string& line) { trace.push_back(line); });
    // The processor itself takes the place of the recording outputs, so the calls below go the way
    // they go in the program.
    EngineIo io(*target);

    io.reportProgressRange(5000);
    io.reportProgressValue(4000);
    io.PutTextMain2(0, 0, "Now Updating...(50%)");
    io.textout("Waiting...");
    io.PutTextMain1(200, 0, "trace only");

    pumpMessagesFor(100);
    AsyncActionBroadcaster::getInstance()->removeActionListener(&listener);

    // Five calls give four actions, since PutTextMain1 is traced and nothing more. Main text and
    // message text share one action name, so a listener has to read the texts themselves to learn
    // which one changed.
    EXPECT_THAT(listener.received, testing::ElementsAre("UpdateProgressRange", "UpdateProgress",
                                                        "StateStringUpdated", "StateStringUpdated"));
    EXPECT_EQ(target->getProgressRange(), 5000);
    EXPECT_EQ(target->getProgress(), 4000);
    EXPECT_EQ(target->getMainText(), "Now Updating...(50%)");
    EXPECT_EQ(target->getMessageText(), "Waiting...");
    EXPECT_THAT(trace, testing::ElementsAre("PutTextMain2 (0:0): Now Updating...(50%)", "textout: Waiting...",
                                            "PutTextMain1 (0:200): trace only"));
}

TEST(EngineOutputs, EightBitTextsReachTheOutputsCharacterForCharacter)
{
    RecordingOutputs outputs;
    EngineIo io(outputs);
    // The byte E9 alone is not valid UTF-8. It is taken as the Latin-1 letter and reaches the
    // outputs as C3 A9. The text in the next call is UTF-8 already and must come out unchanged,
    // not encoded a second time.
    io.textout("caf\xe9");
    io.PutTextMain2(0, 0, "\xc3\xa9t\xc3\xa9");

    EXPECT_THAT(outputs.takeEvents(),
                testing::ElementsAre(messageEvent("caf\xc3\xa9"), mainEvent("\xc3\xa9t\xc3\xa9")));
    EXPECT_EQ(outputs.takeTrace(), "textout: caf\xe9\nPutTextMain2 (0:0): \xc3\xa9t\xc3\xa9\n")
        << "the trace keeps the bytes as they came";
}

TEST(EngineBuffers, EachLinkHasItsOwnBuffersOfTheirFullSize)
{
    RecordingOutputs outputs;
    EngineIo first(outputs);
    EngineIo second(outputs);
    EXPECT_EQ(first.transmitBuffer.size(), size_t(transmitBufferSize));
    EXPECT_EQ(first.dataBuffer.size(), size_t(dataBufferSize));
    EXPECT_EQ(first.replyBuffer.size(), size_t(replyBufferSize));
    // The two links share their outputs but not this memory, so a message being built for one
    // cannot overwrite the other's.
    EXPECT_NE(first.transmitBuffer.data(), second.transmitBuffer.data());
}
