#include "midi/MidiManager.h"
#include "emulator/EmulatedPortBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int idleTimeoutMs = 10000;

std::vector<uint8_t> note(int number, int velocity = 100)
{
    return {0x90, static_cast<uint8_t>(number & 0x7F), static_cast<uint8_t>(velocity & 0x7F)};
}

std::vector<uint8_t> bytesOf(const juce::MidiMessage& message)
{
    return {message.getRawData(), message.getRawData() + message.getRawDataSize()};
}

/** MidiManager over emulated ports: two devices, each on its own input and
    output number, between silent ports. */
class MidiManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<EmulatedPortBackend>(
            std::vector<EmulatedPortBackend::Port>{{"NEL 2ch Audio Device A", first},
                                                   {"Silent In", nullptr},
                                                   {"NEL 2ch Audio Device B", second}},
            std::vector<EmulatedPortBackend::Port>{{"Silent Out", nullptr},
                                                   {"NEL 2ch Audio Device A", first},
                                                   {"NEL 2ch Audio Device B", second}});
        backend = owned.get();
        setMidiPortBackend(std::move(owned));
    }

    void TearDown() override
    {
        midi.closePorts();
        setMidiPortBackend(nullptr);
    }

    /** Sends from the device and waits until it has gone out on the device's thread. */
    void deliver(EmulatedDevice& device, std::vector<uint8_t> bytes)
    {
        device.sendToTool(std::move(bytes));
        ASSERT_TRUE(device.waitUntilIdle(idleTimeoutMs));
    }

    std::vector<std::vector<uint8_t>> popAll()
    {
        std::vector<std::vector<uint8_t>> messages;
        juce::MidiMessage message;
        while (midi.popMessage(message))
            messages.push_back(bytesOf(message));
        return messages;
    }

    std::shared_ptr<EmulatedDevice> first = std::make_shared<EmulatedDevice>();
    std::shared_ptr<EmulatedDevice> second = std::make_shared<EmulatedDevice>();
    EmulatedPortBackend* backend = nullptr;
    MidiManager& midi = *MidiManager::getInstance();
};
} // namespace

TEST_F(MidiManagerTest, OpenPairStaysOpenWhenOtherIndexesAreAsked)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    EXPECT_TRUE(midi.openPorts(2, 2));
    EXPECT_EQ(backend->getOpenPortCount(), 2);

    // Still the first device's pair: it hears the tool and the tool hears it.
    // (Another maker's message: the device takes it and stays silent.)
    const std::vector<uint8_t> sysex{0xF0, 0x7C, 0x01, 0x02, 0xF7};
    ASSERT_TRUE(midi.sendMessage(juce::MidiMessage(sysex.data(), (int)sysex.size())));
    ASSERT_EQ(first->getReceived().size(), 1u);
    EXPECT_EQ(first->getReceived()[0].bytes, sysex);
    EXPECT_TRUE(second->getReceived().empty());

    deliver(*second, note(1));
    deliver(*first, note(2));
    EXPECT_EQ(popAll(), std::vector<std::vector<uint8_t>>{note(2)});
}

TEST_F(MidiManagerTest, FailedOpenLeavesNothingOpen)
{
    struct Case
    {
        int input;
        int output;
    };
    // A valid output with an invalid input, and the other way round.
    for (const Case c : {Case{-1, 1}, Case{3, 1}, Case{99, 2}, Case{0, -1}, Case{0, 3}})
    {
        EXPECT_FALSE(midi.openPorts(c.input, c.output)) << c.input << ", " << c.output;
        EXPECT_FALSE(midi.arePortsOpen());
        EXPECT_EQ(backend->getOpenPortCount(), 0) << c.input << ", " << c.output;
        EXPECT_FALSE(midi.sendMessage(juce::MidiMessage(note(1).data(), 3)));
    }

    // Nothing held back: the next good open works.
    EXPECT_TRUE(midi.openPorts(0, 1));
    EXPECT_EQ(backend->getOpenPortCount(), 2);
}

TEST_F(MidiManagerTest, SendingWithoutAnOpenPairFailsAndSendsNothing)
{
    const auto message = juce::MidiMessage(note(5).data(), 3);
    EXPECT_FALSE(midi.sendMessage(message));

    ASSERT_TRUE(midi.openPorts(0, 1));
    EXPECT_TRUE(midi.sendMessage(message));
    midi.closePorts();
    midi.closePorts(); // a second close does nothing
    EXPECT_FALSE(midi.sendMessage(message));

    EXPECT_EQ(first->getReceived().size(), 1u);
    EXPECT_EQ(backend->getOpenPortCount(), 0);
}

TEST_F(MidiManagerTest, UnreadMessagesBeyondTheBoundAreDroppedUntilOneIsTaken)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    const int bound = (int)MidiManager::maxQueuedMessages;

    // Messages told apart by note number and velocity.
    for (int i = 0; i <= bound; ++i)
        first->sendToTool(note(i % 128, i / 128));
    ASSERT_TRUE(first->waitUntilIdle(idleTimeoutMs));

    juce::MidiMessage message;
    ASSERT_TRUE(midi.popMessage(message));
    EXPECT_EQ(bytesOf(message), note(0, 0));

    deliver(*first, note(127, 127));

    const auto rest = popAll();
    ASSERT_EQ(rest.size(), (size_t)bound);
    for (int i = 1; i < bound; ++i)
        ASSERT_EQ(rest[(size_t)i - 1], note(i % 128, i / 128)) << i;
    // The 1001st never made it; the one after the pop did.
    EXPECT_EQ(rest.back(), note(127, 127));
}

TEST_F(MidiManagerTest, MessagesFromBeforeACloseComeOutFirstAfterReopening)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    deliver(*first, note(1));
    deliver(*first, note(2));
    midi.closePorts();

    // Nobody listens while closed: this one is lost, as on a real port.
    deliver(*first, note(3));

    ASSERT_TRUE(midi.openPorts(0, 1));
    deliver(*first, note(4));
    EXPECT_EQ(popAll(), (std::vector<std::vector<uint8_t>>{note(1), note(2), note(4)}));
}

TEST_F(MidiManagerTest, NoteAndExclusiveMessageAreTwoElementsInArrivalOrder)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    const std::vector<uint8_t> sysex{0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x05, 0x00, 0xF7};
    first->sendToTool(note(60));
    first->sendToTool(sysex);
    first->sendToTool(note(61));
    ASSERT_TRUE(first->waitUntilIdle(idleTimeoutMs));

    EXPECT_EQ(popAll(), (std::vector<std::vector<uint8_t>>{note(60), sysex, note(61)}));
}

TEST_F(MidiManagerTest, PopOnAnEmptyQueueLeavesTheDestinationUntouched)
{
    juce::MidiMessage destination = juce::MidiMessage::controllerEvent(3, 7, 99);
    EXPECT_FALSE(midi.popMessage(destination));
    EXPECT_EQ(bytesOf(destination), bytesOf(juce::MidiMessage::controllerEvent(3, 7, 99)));
}

TEST_F(MidiManagerTest, WaiterIsWokenByAnAppendAndNotBefore)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    constexpr int appendAfterMs = 150;
    // Generous: the wake-up itself is immediate, but a shared machine may be slow to schedule.
    constexpr double wakeMarginMs = 30.0;

    // A message appended and taken earlier must not leave a signal behind.
    deliver(*first, note(1));
    ASSERT_EQ(popAll().size(), 1u);

    first->sendToTool(note(2), appendAfterMs);
    EXPECT_TRUE(midi.waitForMessage(5000));
    const double wokenMs = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE(first->waitUntilIdle(idleTimeoutMs));
    const auto sent = first->getSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GE(wokenMs, sent[1].timeMs);
    EXPECT_LT(wokenMs - sent[1].timeMs, wakeMarginMs);

    juce::MidiMessage message;
    EXPECT_TRUE(midi.popMessage(message));
    EXPECT_EQ(bytesOf(message), note(2));
}

TEST_F(MidiManagerTest, WaitWithoutAnAppendRunsItsFullTime)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    deliver(*first, note(1));
    ASSERT_EQ(popAll().size(), 1u);

    constexpr int waitMs = 200;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE(midi.waitForMessage(waitMs));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - startMs, waitMs - 2.0);
}

TEST_F(MidiManagerTest, WaitReturnsAtOnceWhenAMessageIsQueued)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    deliver(*first, note(1));
    deliver(*first, note(2));
    juce::MidiMessage message;
    ASSERT_TRUE(midi.popMessage(message));

    // One message left but the signal was consumed by nobody: still no waiting.
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE(midi.waitForMessage(5000));
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - startMs, 1000.0);
}

TEST_F(MidiManagerTest, NoMessageArrivesOnceClosePortsHasReturned)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    // A stream spread over about half a second, so that the close falls in the middle of it.
    constexpr int streamSize = 500;
    for (int i = 0; i < streamSize; ++i)
        first->sendToTool(note(i % 128), i);

    ASSERT_TRUE(midi.waitForMessage(5000));
    midi.closePorts();
    const size_t queuedAtClose = popAll().size();
    ASSERT_TRUE(first->waitUntilIdle(idleTimeoutMs));

    EXPECT_TRUE(popAll().empty());
    const auto sent = first->getSent();
    ASSERT_EQ(sent.size(), (size_t)streamSize);
    size_t heard = 0;
    while (heard < sent.size() && sent[heard].heard)
        ++heard;
    EXPECT_EQ(heard, queuedAtClose);
    for (size_t i = heard; i < sent.size(); ++i)
        ASSERT_FALSE(sent[i].heard) << i;
    EXPECT_LT(heard, sent.size());
}

TEST_F(MidiManagerTest, AFullQueueNeverDropsAnExclusiveMessageAndCountsWhatItDrops)
{
    ASSERT_TRUE(midi.openPorts(0, 1));
    const int bound = (int)MidiManager::maxQueuedMessages;
    for (int i = 0; i < bound; ++i)
        first->sendToTool(note(i % 128, i / 128));
    const std::vector<uint8_t> answer{0xF0, 0x7D, 0x01, 0xF7};
    first->sendToTool(answer);
    first->sendToTool(note(1, 1));
    ASSERT_TRUE(first->waitUntilIdle(idleTimeoutMs));

    const auto queued = popAll();
    ASSERT_EQ(queued.size(), (size_t)bound);
    // The answer took the oldest note's place; the note after it was dropped.
    EXPECT_EQ(queued.front(), note(1, 0));
    EXPECT_EQ(queued.back(), answer);
    EXPECT_EQ(midi.takeDroppedCount(), 2u);
    EXPECT_EQ(midi.takeDroppedCount(), 0u);
}
