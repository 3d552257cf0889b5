/*
 * Checks the port layer that joins MIDI style inputs and outputs to an emulated device. Bytes sent
 * to an output reach the device it is attached to, and what the device sends arrives at the
 * callbacks of its started inputs on another thread. A test therefore waits until the device is
 * idle before it looks at what a Collector has gathered. A port listed with a null device can be
 * opened but carries nothing.
 */
#include "emulator/EmulatedPortBackend.h"
#include "DeviceHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace
{
/** Collects what an input port delivers, and on which thread. */
struct Collector : juce::MidiInputCallback
{
    // Runs on the delivering thread while the test thread may call take(), hence the lock. The
    // count goes up last, so whoever sees it change knows that the message has been stored.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(message.getRawData(), message.getRawData() + message.getRawDataSize());
        threads.insert(std::this_thread::get_id());
        ++count;
    }

    std::vector<Bytes> take()
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Leaves an empty list behind, so each call returns only what has arrived since the
        // previous one.
        return std::exchange(messages, {});
    }

    std::mutex lock;
    std::vector<Bytes> messages;
    std::set<std::thread::id> threads;
    // Atomic, so that a test can poll it without taking the lock.
    std::atomic<int> count{0};
};

const Bytes noteOn{0x90, 0x40, 0x40};

void sendNow(MidiOutputPort& port, const Bytes& bytes)
{
    port.sendMessageNow(juce::MidiMessage(bytes.data(), (int)bytes.size()));
}
} // namespace

TEST(EmulatedPortBackend, ListsItsPortsInOrderAndOpensOnlyThose)
{
    auto device = std::make_shared<EmulatedDevice>();
    // The device sits at index 1 among the inputs and at index 0 among the outputs, so a mix-up of
    // the two lists would show.
    EmulatedPortBackend backend(
        {{"Other In", nullptr}, {"Some NEL 2ch Audio Device In", device}},
        {{"NEL 2ch Audio Device", device}, {"Other Out", nullptr}, {"Third", nullptr}});

    EXPECT_EQ(backend.getInputNames(), juce::StringArray({"Other In", "Some NEL 2ch Audio Device In"}));
    EXPECT_EQ(backend.getOutputNames(), juce::StringArray({"NEL 2ch Audio Device", "Other Out", "Third"}));

    Collector collector;
    // Two inputs allow the indices 0 and 1, three outputs 0 to 2. Anything outside gives a null
    // port and does not count as open.
    EXPECT_EQ(backend.openInput(-1, &collector), nullptr);
    EXPECT_EQ(backend.openInput(2, &collector), nullptr);
    EXPECT_EQ(backend.openOutput(3), nullptr);
    EXPECT_EQ(backend.getOpenPortCount(), 0);

    auto input = backend.openInput(1, &collector);
    auto output = backend.openOutput(0);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(backend.getOpenPortCount(), 2);
    // A port is closed by destroying its object; there is no separate close call in this test.
    input.reset();
    EXPECT_EQ(backend.getOpenPortCount(), 1);
}

TEST(EmulatedPortBackend, InputDeliversOnTheDevicesThreadOnceStarted)
{
    auto device = std::make_shared<EmulatedDevice>();
    auto backend = EmulatedPortBackend::forDevice(device);
    Collector collector;
    auto input = backend->openInput(0, &collector);
    auto output = backend->openOutput(0);

    // The input is open but not started, so this message is lost and not kept for later: the list
    // taken after start() holds the version reply alone.
    device->sendToTool(noteOn);
    ASSERT_TRUE(device->waitUntilIdle());
    EXPECT_TRUE(collector.take().empty()); // not started yet

    input->start();
    const ToolMessages tool;
    sendNow(*output, tool.version(1));
    ASSERT_TRUE(device->waitUntilIdle());
    EXPECT_EQ(collector.take(), std::vector<Bytes>{tool.reply(0x03, {0, 0})});
    // The test thread must not be among the callers, since real input callbacks do not run on the
    // thread that sends either.
    EXPECT_EQ(collector.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(device->getReceived().size(), 1u);
}

TEST(EmulatedPortBackend, SilentPortsHearAndSayNothing)
{
    auto device = std::make_shared<EmulatedDevice>();
    EmulatedPortBackend backend({{"Silent", nullptr}, {"Device", device}}, {{"Silent", nullptr}});
    Collector silent;
    Collector attached;
    auto silentInput = backend.openInput(0, &silent);
    auto deviceInput = backend.openInput(1, &attached);
    silentInput->start();
    deviceInput->start();

    auto output = backend.openOutput(0);
    // Sent through the output without a device, so the device must not record it. The note below
    // goes the other way and may reach only the input attached to the device.
    sendNow(*output, ToolMessages{}.identity());
    device->sendToTool(noteOn);
    ASSERT_TRUE(device->waitUntilIdle());

    EXPECT_TRUE(device->getReceived().empty());
    EXPECT_TRUE(silent.take().empty());
    EXPECT_EQ(attached.take(), std::vector<Bytes>{noteOn});
}

TEST(EmulatedPortBackend, VanishedPortsCannotBeOpenedAndCarryNothing)
{
    struct Case
    {
        bool wholeBackend; // else the device itself vanishes
    };
    for (const Case c : {Case{true}, Case{false}})
    {
        auto device = std::make_shared<EmulatedDevice>();
        auto backend = EmulatedPortBackend::forDevice(device);
        Collector collector;
        // Both ports are opened before the vanishing, which lets the test see what happens to
        // ports that are already in use.
        auto input = backend->openInput(0, &collector);
        auto output = backend->openOutput(0);
        input->start();

        if (c.wholeBackend)
            backend->setPortsVanished(true);
        else
            device->setVanished(true);

        EXPECT_EQ(backend->openInput(0, &collector), nullptr);
        EXPECT_EQ(backend->openOutput(0), nullptr);
        // A vanished port stays in the list of names, so being listed does not mean that it can be
        // opened.
        EXPECT_EQ(backend->getInputNames().size(), 1);

        sendNow(*output, ToolMessages{}.identity());
        device->sendToTool(noteOn);
        ASSERT_TRUE(device->waitUntilIdle());
        EXPECT_TRUE(device->getReceived().empty());
        EXPECT_TRUE(collector.take().empty());

        // And back again.
        backend->setPortsVanished(false);
        device->setVanished(false);
        EXPECT_NE(backend->openOutput(0), nullptr);
        // The input opened and started before the vanishing delivers again without being reopened.
        // What was sent in the meantime does not turn up: one note is expected, not two.
        device->sendToTool(noteOn);
        ASSERT_TRUE(device->waitUntilIdle());
        EXPECT_EQ(collector.take(), std::vector<Bytes>{noteOn});
    }
}

TEST(EmulatedPortBackend, NoCallbackRunsOnceTheInputPortIsDeleted)
{
    auto device = std::make_shared<EmulatedDevice>();
    auto backend = EmulatedPortBackend::forDevice(device);
    auto collector = std::make_unique<Collector>();
    auto input = backend->openInput(0, collector.get());
    input->start();

    // A long queue makes it likely that deliveries are still under way when the port is deleted.
    for (int i = 0; i < 20000; ++i)
        device->sendToTool(noteOn);
    // Waits for the first delivery, so that the port is not deleted before the device has begun to
    // send.
    while (collector->count == 0)
        std::this_thread::yield();

    // Has to return only when no callback is running any more. The count read next is then final,
    // and the collector can be destroyed.
    input.reset();
    const int countAtDelete = collector->count;
    // Deleting the callback object now would crash under a late delivery.
    collector.reset();
    ASSERT_TRUE(device->waitUntilIdle(20000));

    const auto sent = device->getSent();
    ASSERT_EQ(sent.size(), 20000u);
    // The device still works through all 20000 messages, but marks as heard only those that
    // reached the callback. A delivery after the deletion would make the two numbers differ.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const SentMessage& m) { return m.heard; }),
              countAtDelete);
}
