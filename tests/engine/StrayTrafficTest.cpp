// What arrives on the device's port that is not the answer to the request in
// hand: real-time bytes, notes, replies that come twice or too late, and
// blocks whose numbers do not fit the device's fields. Each test asserts on
// what the emulated device received and holds.

#include "DeviceAnswers.h"
#include "EmulatedDeviceTest.h"
#include "RecordingOutputs.h"
#include "TestSystemFile.h"

#include "engine/ProtocolTimeLimits.h"
#include "engine/UpdateSequence.h"
#include "midi/MidiManager.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

using testing::ElementsAre;

namespace
{
const std::string successText = "The update has been completed successfully!";
const std::string numberingText = "Error - Block is too large for the device's packet numbering.";

/** Recording outputs that also act at a chosen message text, on the engine's
    own thread, before the engine goes on: the moment between two requests. */
class ActingOutputs : public RecordingOutputs
{
public:
    void setMessageText(const juce::String& text) override
    {
        RecordingOutputs::setMessageText(text);
        if (onMessage)
            onMessage(text.toStdString());
    }

    std::function<void(const std::string&)> onMessage;
};

// Appends a message as the MIDI input thread does.
void deliver(const std::vector<uint8_t>& bytes)
{
    MidiManager::getInstance()->handleIncomingMidiMessage(
        nullptr, juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()), 0.0));
}

int countLines(const std::string& trace, const std::string& start)
{
    int count = 0;
    for (size_t at = trace.find(start); at != std::string::npos; at = trace.find(start, at + 1))
        if (at == 0 || trace[at - 1] == '\n')
            ++count;
    return count;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct RunOutcome
{
    UpdateResult result = UpdateResult::stopped;
    std::string trace;
    std::string lastMessage;
};

class StrayTraffic : public EmulatedDeviceTest
{
protected:
    RunOutcome run(const juce::File& file, EngineOutputs& target, RecordingOutputs& recorded)
    {
        recorded.takeTrace();
        recorded.takeEvents();
        RunOutcome outcome;
        outcome.result = runUpdate(file, target);
        outcome.trace = recorded.takeTrace();
        for (const auto& event : recorded.takeEvents())
            if (event.kind == OutputEvent::messageText)
                outcome.lastMessage = event.text;
        return outcome;
    }

    RunOutcome run(const juce::File& file) { return run(file, outputs, outputs); }

    void behave(const std::function<void(DeviceBehaviour&)>& change)
    {
        auto behaviour = device->getBehaviour();
        change(behaviour);
        device->setBehaviour(behaviour);
    }

    void addFault(DeviceStep step, int index, FaultKind kind, int value)
    {
        behave([&](DeviceBehaviour& b) { b.faults.push_back({step, index, -1, kind, value, {}}); });
    }

    /** Each message the device received (of the first requests, when
        given) was answered before the next one came: the engine never went
        on with another message's reply. An identity request asked again, and
        the one that asked it, may meet an earlier one's answer. */
    void expectEachRequestAnsweredBeforeTheNext(size_t requests = SIZE_MAX) const
    {
        const auto received = device->getReceived();
        // The device's answers, without the traffic a fault sent beside them.
        std::vector<SentMessage> sent;
        for (const auto& message : device->getSent())
            if (message.bytes.size() > 1 && message.bytes[0] == 0xF0 && message.bytes[1] == 0x7D)
                sent.push_back(message);
        ASSERT_EQ(sent.size(), received.size()) << "one answer per request";
        for (size_t i = 0; i + 1 < std::min(received.size(), requests); ++i)
        {
            if (isIdentityAskedAgain(received, i) || (i > 0 && isIdentityAskedAgain(received, i - 1)))
                continue;
            EXPECT_GE(received[i + 1].timeMs, sent[i].timeMs)
                << "request " << i + 1 << " went out before the answer to request " << i;
        }
    }

    void expectDeviceHolds(uint32_t offset, const std::vector<uint8_t>& data) const
    {
        EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");
        EXPECT_EQ(device->readMemory(offset, static_cast<uint32_t>(data.size())), data);
    }
};
} // namespace

// Replies that are not for the request in hand ----------------------------------

TEST_F(StrayTraffic, AReplyThatComesTwiceNeverAnswersTheNextRequest)
{
    const auto data = patternData(1024);
    const auto file = writeSystemFile({testBlock(data)});
    // A device slower than the engine's pause between packets: were the copy
    // taken for the next packet's answer, that packet's successor would reach
    // the device before its answer went out.
    behave([](DeviceBehaviour& b) { b.replyDelayMs = 30; });

    ActingOutputs acting;
    int copies = 0;
    acting.onMessage = [&](const std::string& text)
    {
        // After the start's and each packet's acknowledgement but the last.
        if (text == "Waiting..." || text == "Now Updating...(25%)" || text == "Now Updating...(50%)" ||
            text == "Now Updating...(75%)")
        {
            deliver(device->getSent().back().bytes);
            ++copies;
        }
    };

    const auto outcome = run(file, acting, acting);

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_EQ(outcome.lastMessage, successText);
    EXPECT_EQ(copies, 4);
    EXPECT_EQ(countLines(outcome.trace, "[Receive] STALE 9 bytes: F0 7D 23 10 20 30 05 00"), copies)
        << outcome.trace;
    // The update's identity, version, start and four packets; the identity
    // asked again after it gives the device the start-up check's 10 ms and
    // asks once more, as that check does.
    expectEachRequestAnsweredBeforeTheNext(7);
    expectDeviceHolds(0, data);
}

TEST_F(StrayTraffic, ALateReplyToAnEarlierRunIsDroppedByTheNextRequest)
{
    const auto data = patternData(512);
    const auto file = writeSystemFile({testBlock(data)});
    // The start's acknowledgement comes after its 5000 ms limit.
    addFault(DeviceStep::start, 0, FaultKind::delayMs, 5600);

    const auto first = run(file);
    EXPECT_EQ(first.result, UpdateResult::stopped);
    EXPECT_EQ(first.lastMessage, "Timeout...");
    ASSERT_TRUE(device->waitUntilIdle(3000));
    ASSERT_EQ(device->getSent().size(), 3u) << "the late acknowledgement went out";

    const size_t before = requestsAskedOnce(device->getReceived()).size();
    const auto second = run(file);

    EXPECT_EQ(second.result, UpdateResult::installed) << second.trace;
    EXPECT_EQ(countLines(second.trace, "[Receive] STALE 9 bytes: F0 7D 23 10 20 30 05 00"), 1)
        << second.trace;
    const auto received = requestsAskedOnce(device->getReceived());
    // Identity, version, start, two packets, then identity and version again.
    ASSERT_EQ(received.size(), before + 7);
    EXPECT_EQ(received[before].step, DeviceStep::identity);
    expectDeviceHolds(0, data);
}

// Real-time bytes and channel messages --------------------------------------------

struct TrafficCase
{
    const char* name;
    DeviceStep step;
    int index;
    FaultKind kind;
    int count;
};

std::ostream& operator<<(std::ostream& stream, const TrafficCase& c)
{
    return stream << c.name;
}

class TrafficBeforeAnAnswer : public StrayTraffic, public testing::WithParamInterface<TrafficCase>
{
};

TEST_P(TrafficBeforeAnAnswer, IsPassedByAndTheUpdateInstallsTheWholeFile)
{
    const auto& c = GetParam();
    const auto data = patternData(1024);
    const auto file = writeSystemFile({testBlock(data)});
    addFault(c.step, c.index, c.kind, c.count);

    const auto outcome = run(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_EQ(outcome.lastMessage, successText);
    EXPECT_EQ(countLines(outcome.trace, "[Receive] PASSED 3 bytes: "), c.count) << outcome.trace;
    expectEachRequestAnsweredBeforeTheNext();
    expectDeviceHolds(0, data);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, TrafficBeforeAnAnswer,
    testing::Values(
        TrafficCase{"ANoteBeforeTheIdentity", DeviceStep::identity, 0, FaultKind::notesBefore, 1},
        TrafficCase{"NotesBeforeTheVersion", DeviceStep::version, 0, FaultKind::notesBefore, 40},
        TrafficCase{"NotesBeforeTheStartAcknowledgement", DeviceStep::start, 0, FaultKind::notesBefore, 3},
        TrafficCase{"NotesBeforeAPacketAcknowledgement", DeviceStep::data, 2, FaultKind::notesBefore, 200}),
    [](const testing::TestParamInfo<TrafficCase>& info) { return std::string(info.param.name); });

TEST_F(StrayTraffic, AnotherMakersExclusiveMessageIsStillJudgedAsAReply)
{
    const auto file = writeSystemFile({testBlock(patternData(512))});
    addFault(DeviceStep::identity, 0, FaultKind::foreignSysexBefore, 1);

    const auto outcome = run(file);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_EQ(outcome.lastMessage, "Rx Msg Error(1:Not ZARN ID)");
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity));
}

TEST_F(StrayTraffic, ActiveSensingDuringTheTransferLeavesTheFileWhole)
{
    const auto data = patternData(2048);
    const auto file = writeSystemFile({testBlock(data)});
    // The fifth packet's answer comes late enough for the byte to arrive
    // during its wait; another byte arrives between two packets.
    addFault(DeviceStep::data, 4, FaultKind::delayMs, 300);
    std::thread sensing(
        [this]
        {
            if (device->waitForReceivedCount(8, 10000))
                deliver({0xFE});
        });
    ActingOutputs acting;
    acting.onMessage = [](const std::string& text)
    {
        if (text == "Now Updating...(25%)")
            deliver({0xFE});
    };

    const auto outcome = run(file, acting, acting);
    sensing.join();

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_EQ(outcome.lastMessage, successText);
    EXPECT_EQ(countLines(outcome.trace, "[Receive] STALE 1 bytes: FE") +
                  countLines(outcome.trace, "[Receive] PASSED 1 bytes: FE"),
              2)
        << outcome.trace;
    EXPECT_EQ(countLines(outcome.trace, "[Receive] PASSED 1 bytes: FE"), 1) << outcome.trace;
    expectEachRequestAnsweredBeforeTheNext();
    expectDeviceHolds(0, data);
}

// Limits of a wait under a flood -------------------------------------------------

namespace
{
constexpr int floodBytes = 5000;

/** Delivers the clock bytes in even bursts over the given time, once the
    device has received count messages. */
std::thread clockFlood(EmulatedDevice& device, size_t count, int overMs)
{
    return std::thread(
        [&device, count, overMs]
        {
            if (!device.waitForReceivedCount(count, 10000))
                return;
            constexpr int bursts = 100;
            for (int burst = 0; burst < bursts; ++burst)
            {
                for (int i = 0; i < floodBytes / bursts; ++i)
                    deliver({0xF8});
                juce::Thread::sleep(overMs / bursts);
            }
        });
}
} // namespace

TEST_F(StrayTraffic, FiveThousandClockBytesDuringAnAcknowledgementWaitNeitherFailItNorEndIt)
{
    const auto data = patternData(1024);
    const auto file = writeSystemFile({testBlock(data)});
    const int answerDelayMs = 1500;
    addFault(DeviceStep::data, 1, FaultKind::delayMs, answerDelayMs);
    auto flood = clockFlood(*device, 5, 1000);

    const auto outcome = run(file);
    flood.join();

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.lastMessage;
    const int passed = countLines(outcome.trace, "[Receive] PASSED 1 bytes: F8");
    EXPECT_GT(passed, 0);
    EXPECT_LE(passed, floodBytes);
    expectEachRequestAnsweredBeforeTheNext();
    expectDeviceHolds(0, data);

    // The wait ended with the real answer: the next packet followed it, well
    // before the wait's own limit would have run out.
    const auto received = device->getReceived();
    const auto sent = device->getSent();
    ASSERT_GE(received.size(), 6u);
    const double afterAnswer = received[5].timeMs - sent[4].timeMs;
    const double limitWouldEndAfter = received[4].timeMs + acknowledgementLimitMs - sent[4].timeMs;
    EXPECT_LT(afterAnswer, limitWouldEndAfter / 2);
}

TEST_F(StrayTraffic, AClockFloodDoesNotLengthenAWaitBeyondItsLimit)
{
    const auto file = writeSystemFile({testBlock(patternData(1024))});
    addFault(DeviceStep::data, 1, FaultKind::noAnswer, -1);
    const int floodMs = 3000;
    auto flood = clockFlood(*device, 5, floodMs);

    const auto outcome = run(file);
    const double ended = nowMs();
    flood.join();

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_EQ(outcome.lastMessage, "Timeout...");
    EXPECT_GT(countLines(outcome.trace, "[Receive] PASSED 1 bytes: F8"), 0);
    const auto received = device->getReceived();
    ASSERT_EQ(received.size(), 5u);
    // Counted from the request: a limit restarted by the flood's last byte
    // would end floodMs later.
    const double waited = ended - received[4].timeMs;
    EXPECT_GE(waited, acknowledgementLimitMs - 50.0);
    EXPECT_LT(waited, acknowledgementLimitMs + floodMs / 2.0);
}

// Numbers that do not fit the device's fields ---------------------------------------

struct NumberingCase
{
    const char* name;
    uint8_t protocol;
    uint32_t packetSize;
    uint32_t blockOffset;
    uint32_t startParameter;
    uint32_t dataBytes;
    uint32_t headerDataSize; // 0: the data's own size
};

std::ostream& operator<<(std::ostream& stream, const NumberingCase& c)
{
    return stream << c.name;
}

class NumbersThatDoNotFit : public StrayTraffic, public testing::WithParamInterface<NumberingCase>
{
};

TEST_P(NumbersThatDoNotFit, StopTheRunBeforeItsStartRequestAndLeaveTheDeviceUntouched)
{
    const auto& c = GetParam();
    auto block = testBlock(patternData(c.dataBytes), c.blockOffset);
    block.startParameter = c.startParameter;
    if (c.headerDataSize != 0)
        block.dataSize = c.headerDataSize;
    const auto file = writeSystemFile({block});
    // The file holds all the data its header promises: zeros, as a sparse
    // file, so that a block of 256 MiB costs nothing.
    if (c.headerDataSize != 0)
        std::filesystem::resize_file(file.getFullPathName().toStdString(), 256u + c.headerDataSize);
    behave(
        [&](DeviceBehaviour& b)
        {
            b.protocolCode = c.protocol;
            b.packetSize = c.packetSize;
        });

    const auto outcome = run(file);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_EQ(outcome.lastMessage, numberingText);
    EXPECT_STREQ(getUpdateResultText(outcome.result), "Failed to update!");
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity));
    EXPECT_EQ(device->getWrittenByteCount(), 0u);
    EXPECT_EQ(device->readMemory(0, 256), std::vector<uint8_t>(256, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, NumbersThatDoNotFit,
    testing::Values(NumberingCase{"ProtocolZeroPacketNumberAt14Bits", 0, 256, 16384u * 256u, 0, 256, 0},
                    NumberingCase{"ProtocolZeroSmallPacketsPast14Bits", 0, 64, 16383u * 64u, 0, 512, 0},
                    NumberingCase{"ProtocolOneStartParameterAt28Bits", 1, 256, 0, 1u << 28, 256, 0},
                    NumberingCase{"ProtocolOneDataSizeAt28Bits", 1, 256, 0, 0, 256, 1u << 28}),
    [](const testing::TestParamInfo<NumberingCase>& info) { return std::string(info.param.name); });

TEST_F(StrayTraffic, ProtocolOneCarriesABlockBeyond14BitPacketNumbers)
{
    const uint32_t offset = 16384u * 256u;
    const auto data = patternData(512);
    const auto file = writeSystemFile({testBlock(data, offset)});
    behave(
        [&](DeviceBehaviour& b)
        {
            b.protocolCode = 1;
            b.blockOffsets[1] = offset;
        });

    const auto outcome = run(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    const auto packets = device->getReceived(DeviceStep::data);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].packetNumber, 16384);
    expectDeviceHolds(offset, data);
    EXPECT_EQ(device->readMemory(0, 256), std::vector<uint8_t>(256, 0xFF));
}

// No answer at the run's first packet ----------------------------------------------

TEST_F(StrayTraffic, AFailedSendOfTheFirstPacketIsAFailure)
{
    const auto file = writeSystemFile({testBlock(patternData(512))});
    ActingOutputs acting;
    acting.onMessage = [](const std::string& text)
    {
        if (text == "Waiting...")
            MidiManager::getInstance()->closePorts();
    };

    const auto outcome = run(file, acting, acting);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_FALSE(hasUpdateSucceeded(outcome.result));
    EXPECT_STREQ(getUpdateResultText(outcome.result), "Failed to update!");
    EXPECT_NE(outcome.lastMessage, "The update already finished.");
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity, DeviceStep::version, DeviceStep::start));
    EXPECT_EQ(device->getWrittenByteCount(), 0u);
}

TEST_F(StrayTraffic, AFirstPacketWhoseDataTheFileLacksIsAFailure)
{
    // The header promises a packet the file does not hold.
    auto block = testBlock({});
    block.dataSize = 256;
    const auto file = writeSystemFile({block});

    const auto outcome = run(file);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_EQ(outcome.lastMessage, "Filesize Error(shorter than header parameter).");
    EXPECT_TRUE(device->getReceived(DeviceStep::data).empty());
    EXPECT_EQ(device->getWrittenByteCount(), 0u);
}
