// What a running instrument sends besides its answers: timing clock, active
// sensing, late and repeated answers; and how an input port hands a real-time
// byte inside an exclusive message to the tool.

#include "DeviceHarness.h"
#include "emulator/EmulatedPortBackend.h"
#include "emulator/MidiInputDelivery.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{
// Matches only messages that consist of this one byte, so a real-time byte sent inside an answer
// is not counted.
std::vector<double> sentTimesOf(const EmulatedDevice& device, uint8_t byte)
{
    std::vector<double> times;
    for (const auto& message : device.getSent())
        if (message.bytes == Bytes{byte})
            times.push_back(message.timeMs);
    return times;
}

/** A beat never comes early, and none is made up later with a burst. */
void expectSteadyBeats(const std::vector<double>& times, double intervalMs)
{
    // With fewer than two times there is no gap to check and nothing fails, so the callers check
    // the count themselves. 1 ms is allowed for jitter: at an interval of 10 ms, a gap of 9 ms
    // still passes.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], intervalMs - 1.0) << "beat " << i;
}

struct Collector : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // The callback and take() may run on different threads, so both hold the lock. The bytes
        // are copied because the message belongs to the caller.
        const std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(message.getRawData(), message.getRawData() + message.getRawDataSize());
    }

    std::vector<Bytes> take()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return std::exchange(messages, {});
    }

    std::mutex lock;
    std::vector<Bytes> messages;
};

std::vector<Bytes> bytesOf(const std::vector<juce::MidiMessage>& messages)
{
    std::vector<Bytes> bytes;
    for (const auto& m : messages)
        bytes.emplace_back(m.getRawData(), m.getRawData() + m.getRawDataSize());
    return bytes;
}
} // namespace

TEST(DeviceTraffic, TimingClockComesAtItsRateUntilTheBehaviourStopsIt)
{
    DeviceBehaviour behaviour;
    behaviour.timingClockIntervalMs = 10.0;
    EmulatedDevice device(behaviour);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    device.setBehaviour(DeviceBehaviour{});
    // Read after setBehaviour has returned, so a clock stamped more than 1 ms later came from a
    // device already told to stop. The wait that follows leaves room for about ten such beats to
    // show up.
    const auto stoppedAt = juce::Time::getMillisecondCounterHiRes();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto clocks = sentTimesOf(device, 0xF8);
    // 40 beats in 400 ms; a loaded machine may delay some, never add any.
    EXPECT_LE(clocks.size(), 41u);
    EXPECT_GE(clocks.size(), 10u);
    expectSteadyBeats(clocks, 10.0);
    ASSERT_FALSE(clocks.empty());
    EXPECT_LE(clocks.back(), stoppedAt + 1.0) << "a clock after the behaviour stopped it";
    EXPECT_TRUE(sentTimesOf(device, 0xFE).empty());
}

TEST(DeviceTraffic, ActiveSensingComesEvery300Ms)
{
    DeviceBehaviour behaviour;
    behaviour.activeSensing = true;
    // Read before the device exists, so the first gap can only measure longer than the true one,
    // never shorter.
    const auto setAt = juce::Time::getMillisecondCounterHiRes();
    EmulatedDevice device(behaviour);
    // 750 ms covers the beats due at 300 and 600 ms but not the one at 900.
    std::this_thread::sleep_for(std::chrono::milliseconds(750));

    const auto sensing = sentTimesOf(device, 0xFE);
    ASSERT_GE(sensing.size(), 1u);
    EXPECT_LE(sensing.size(), 2u);
    EXPECT_GE(sensing.front() - setAt, 299.0) << "the first one interval after the behaviour was set";
    expectSteadyBeats(sensing, 300.0);
    EXPECT_TRUE(sentTimesOf(device, 0xF8).empty());
}

TEST(DeviceTraffic, TheStreamsGoOnBetweenTheAnswersWhichStayWhole)
{
    DeviceBehaviour behaviour;
    behaviour.timingClockIntervalMs = 1.0;
    behaviour.activeSensing = true;
    behaviour.replyDelayMs = 5;
    DeviceHarness harness(behaviour);

    for (int i = 0; i < 20; ++i)
        harness.send(harness.tool.identity());
    // Twenty answers at 5 ms each may be over before the first sensing beat at 300 ms, so this
    // wait lets one fall due.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));

    int answers = 0;
    int clocks = 0;
    int sensing = 0;
    for (const auto& message : harness.take())
    {
        // Each message is compared whole. An answer with a clock byte mixed into it would equal
        // none of the three and be reported as unexpected.
        if (message == Bytes{0xF8})
            ++clocks;
        else if (message == Bytes{0xFE})
            ++sensing;
        else if (message == harness.tool.reply(0x01, {0x00, 0x02, 0x00, 0x00}))
            ++answers;
        else
            ADD_FAILURE() << "unexpected message of " << message.size() << " bytes";
    }
    EXPECT_EQ(answers, 20);
    EXPECT_GT(clocks, 20);
    EXPECT_GE(sensing, 1);
    EXPECT_EQ(harness.device.getReceived().size(), 20u);
    EXPECT_TRUE(harness.device.getProblems().isEmpty());
}

TEST(DeviceTraffic, ALateAnswerComesAfterTheAnswerToTheNextRequest)
{
    DeviceBehaviour behaviour;
    // Gives block 2 a version of its own, so the two answers can be told apart: {2, 0} for the
    // second request, {0, 0} for the first.
    behaviour.installedVersions[2] = {2, 0};
    behaviour.faults = {{DeviceStep::version, 0, -1, FaultKind::lateReply, 150, {}}};
    DeviceHarness harness(behaviour);

    const auto first = harness.tool.version(1);
    // Handed over directly, since send() waits for the device to fall idle, and the late answer
    // would then be out before the second request is made.
    harness.device.receiveFromTool(first.data(), (int)first.size());
    harness.send(harness.tool.version(2));
    EXPECT_EQ(harness.take(),
              (std::vector<Bytes>{harness.tool.reply(0x03, {2, 0}), harness.tool.reply(0x03, {0, 0})}));

    const auto received = harness.device.getReceived();
    const auto sent = harness.device.getSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_LT(sent[0].timeMs - received[1].timeMs, 100.0) << "the next answer is not held back";
    EXPECT_GE(sent[1].timeMs - received[0].timeMs, 150.0);
}

TEST(DeviceTraffic, ALateAnswerByDefaultComesPastTheLongestLimit)
{
    DeviceBehaviour behaviour;
    // A fault value of -1 leaves the delay to the device, which must then hold the answer back for
    // at least 5000 ms. The test really waits that long, and the 10000 ms limit in send() leaves
    // room for it.
    behaviour.faults = {{DeviceStep::identity, 0, -1, FaultKind::lateReply, -1, {}}};
    DeviceHarness harness(behaviour);
    harness.send(harness.tool.identity());
    const auto received = harness.device.getReceived();
    const auto sent = harness.device.getSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GE(sent[0].timeMs - received[0].timeMs, 5000.0);
}

TEST(DeviceTraffic, ASecondCopyOfAnAnswerComesAfterItsGap)
{
    DeviceBehaviour behaviour;
    behaviour.packetSize = 4;
    behaviour.faults = {{DeviceStep::data, 1, -1, FaultKind::replyTwice, 40, {}}};
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;
    ASSERT_EQ(harness.exchange(tool.start(1, 1, 0)), tool.status(0));
    ASSERT_EQ(harness.exchange(tool.data(0, {1, 2, 3, 4})), tool.status(0));

    // Not exchange(), which reports a failure unless exactly one message comes back.
    harness.send(tool.data(1, {5, 6, 7, 8}));
    EXPECT_EQ(harness.take(), (std::vector<Bytes>{tool.status(0), tool.status(0)}));
    const auto sent = harness.device.getSent();
    ASSERT_EQ(sent.size(), 4u);
    // sent[0] and sent[1] answer the start and packet 0, so the two copies for packet 1 are
    // sent[2] and sent[3].
    EXPECT_GE(sent[3].timeMs - sent[2].timeMs, 40.0);
    // The packet was taken once.
    EXPECT_EQ(harness.device.getWrittenByteCount(), 8u);
    EXPECT_EQ(harness.device.readMemory(4, 4), (Bytes{5, 6, 7, 8}));
}

TEST(MidiInputDelivery, RealTimeBytesInsideAnExclusiveMessageComeFirstAndTheMessageWhole)
{
    struct Case
    {
        const char* what;
        Bytes sent;
        std::vector<Bytes> delivered;
    };
    // Real-time bytes come out in the order sent, each as its own message ahead of the exclusive
    // one, whose remaining bytes close up. 0xF9 stays inside, and a message without its closing
    // 0xF7 is split in the same way.
    const Case cases[] = {
        {"exclusive message alone", {0xF0, 0x7D, 0x01, 0x02, 0xF7}, {{0xF0, 0x7D, 0x01, 0x02, 0xF7}}},
        {"note", {0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},
        {"clock alone", {0xF8}, {{0xF8}}},
        {"clock inside", {0xF0, 0x7D, 0xF8, 0x01, 0xF7}, {{0xF8}, {0xF0, 0x7D, 0x01, 0xF7}}},
        {"clock and sensing inside",
         {0xF0, 0xF8, 0x7D, 0x01, 0xFE, 0x02, 0xF7},
         {{0xF8}, {0xFE}, {0xF0, 0x7D, 0x01, 0x02, 0xF7}}},
        {"start, continue, stop and reset inside",
         {0xF0, 0xFA, 0x7D, 0xFB, 0xFC, 0xFF, 0xF7},
         {{0xFA}, {0xFB}, {0xFC}, {0xFF}, {0xF0, 0x7D, 0xF7}}},
        {"0xF9 is not passed out", {0xF0, 0x7D, 0xF9, 0xF7}, {{0xF0, 0x7D, 0xF9, 0xF7}}},
        {"cut message with sensing inside", {0xF0, 0x7D, 0xFE, 0x01}, {{0xFE}, {0xF0, 0x7D, 0x01}}},
    };
    for (const auto& c : cases)
    {
        const juce::MidiMessage message(c.sent.data(), (int)c.sent.size(), 1.5);
        const auto delivered = splitAsMidiInputDelivers(message);
        EXPECT_EQ(bytesOf(delivered), c.delivered) << c.what;
        // Each piece must carry the time of the message it came from. 1.5 is exact in binary, so
        // plain equality holds.
        for (const auto& m : delivered)
            EXPECT_EQ(m.getTimeStamp(), 1.5) << c.what;
    }
}

TEST(EmulatedPortBackend, DeliversARealTimeByteInsideAnAnswerAsJucesInputDoes)
{
    DeviceBehaviour behaviour;
    // Two faults on the same answer put in one byte each. The value -1 yields the clock byte 0xF8,
    // while 0xFE is asked for by number.
    behaviour.faults = {{DeviceStep::identity, 0, -1, FaultKind::realTimeInside, -1, {}},
                        {DeviceStep::identity, 0, -1, FaultKind::realTimeInside, 0xFE, {}}};
    auto device = std::make_shared<EmulatedDevice>(behaviour);
    auto backend = EmulatedPortBackend::forDevice(device);
    // Declared before input, and so destroyed after it, because the input is given a pointer to
    // it.
    Collector collector;
    auto input = backend->openInput(0, &collector);
    auto output = backend->openOutput(0);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    input->start();

    ToolMessages tool;
    const auto request = tool.identity();
    output->sendMessageNow(juce::MidiMessage(request.data(), (int)request.size()));
    ASSERT_TRUE(device->waitUntilIdle());

    // On the wire the answer carried both bytes inside it.
    const auto sent = device->getSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), tool.reply(0x01, {0x00, 0x02, 0x00, 0x00}).size() + 2);
    const auto heard = collector.take();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].size(), 1u);
    EXPECT_EQ(heard[1].size(), 1u);
    // A set, as the order of the two inserted bytes is left open; the whole answer must still come
    // last.
    EXPECT_EQ((std::set<uint8_t>{heard[0][0], heard[1][0]}), (std::set<uint8_t>{0xF8, 0xFE}));
    EXPECT_EQ(heard[2], tool.reply(0x01, {0x00, 0x02, 0x00, 0x00}));
}
