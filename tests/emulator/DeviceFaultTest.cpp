/*
 * Checks that a fault put into the emulated device's behaviour changes the chosen answer and
 * leaves the others alone. A fault names a step, which request of that step it hits, a packet
 * number, a kind, a value and a text. The tests send requests through the harness and compare the
 * messages that come back, in order, with those built by the harness's tool. The table of cases
 * bends one identity reply, so identityBody has to match the device's defaults.
 */
#include "DeviceHarness.h"

#include <gtest/gtest.h>

namespace
{
// The identity reply of the default device: protocol 0, 256-byte packets, no flags.
const Bytes identityBody{0x00, 0x02, 0x00, 0x00};

// One fault on the first identity request, with the complete list of messages the tool should then
// hear. expected is a function because the messages are built by the harness's tool, which exists
// only once the test runs.
struct ReplyFaultCase
{
    const char* what;
    FaultKind kind;
    int value;
    std::string text;
    std::function<std::vector<Bytes>(const ToolMessages&)> expected;
};

// Works on its own copy of the message. position is not checked, so it has to lie inside the
// message.
Bytes withByte(Bytes message, size_t position, uint8_t value)
{
    message[position] = value;
    return message;
}

// A value of -1 leaves the choice to the fault where it has one: the wrong manufacturer becomes
// 0x7E, the byte inside the reply 0xF8.
const std::vector<ReplyFaultCase> replyFaultCases = {
    {"no answer", FaultKind::noAnswer, -1, {}, [](const ToolMessages&) { return std::vector<Bytes>{}; }},
    {"status",
     FaultKind::status,
     9,
     {},
     [](const ToolMessages& t) { return std::vector<Bytes>{t.status(9)}; }},
    {"extended status with text", FaultKind::status, 0x45, "ERR",
     [](const ToolMessages& t) {
         // 0x45 is 69, so the text follows the status; the next case sends 12, which is below 64,
         // and the same text is left out.
         return std::vector<Bytes>{t.reply(0x05, {0x45, 'E', 'R', 'R'})};
     }},
    {"status text below 64 is not sent", FaultKind::status, 12, "ERR",
     [](const ToolMessages& t) { return std::vector<Bytes>{t.status(12)}; }},
    {"wrong manufacturer",
     FaultKind::wrongManufacturer,
     -1,
     {},
     [](const ToolMessages& t)
     { return std::vector<Bytes>{withByte(t.reply(0x01, identityBody), 1, 0x7E)}; }},
    {"wrong protocol identifier",
     FaultKind::wrongProtocolId,
     0x11,
     {},
     [](const ToolMessages& t)
     { return std::vector<Bytes>{withByte(t.reply(0x01, identityBody), 2, 0x11)}; }},
    {"wrong product identifier",
     FaultKind::wrongProductId,
     -1,
     {},
     [](const ToolMessages& t)
     { return std::vector<Bytes>{withByte(t.reply(0x01, identityBody), 3, 0x11)}; }},
    {"wrong code",
     FaultKind::wrongCode,
     0x03,
     {},
     [](const ToolMessages& t) { return std::vector<Bytes>{t.reply(0x03, identityBody)}; }},
    {"cut reply",
     FaultKind::cutReply,
     5,
     {},
     [](const ToolMessages& t)
     {
         // The first five bytes only, so the message lacks its closing byte.
         const auto full = t.reply(0x01, identityBody);
         return std::vector<Bytes>{Bytes(full.begin(), full.begin() + 5)};
     }},
    {"short reply",
     FaultKind::shortReply,
     1,
     {},
     [](const ToolMessages& t) { return std::vector<Bytes>{t.reply(0x01, {0x00})}; }},
    {"short reply without body",
     FaultKind::shortReply,
     0,
     {},
     [](const ToolMessages& t) { return std::vector<Bytes>{t.reply(0x01, {})}; }},
    {"oversized reply",
     FaultKind::oversizedReply,
     -1,
     {},
     [](const ToolMessages& t)
     {
         Bytes body = identityBody;
         // Taking off eight bytes leaves room for what reply puts around the body, for 1500 bytes
         // in all.
         body.resize(1500 - 8, 0x00);
         return std::vector<Bytes>{t.reply(0x01, body)};
     }},
    {"notes before",
     FaultKind::notesBefore,
     3,
     {},
     [](const ToolMessages& t)
     {
         // Three messages for a value of 3: note on, note off, note on, then the untouched reply.
         return std::vector<Bytes>{
             {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x40}, {0x90, 0x3C, 0x40}, t.reply(0x01, identityBody)};
     }},
    {"other maker's exclusive message before",
     FaultKind::foreignSysexBefore,
     1,
     {},
     [](const ToolMessages& t) {
         return std::vector<Bytes>{{0xF0, 0x7C, 0x01, 0x00, 0xF7}, t.reply(0x01, identityBody)};
     }},
    {"clock bytes before",
     FaultKind::clockBefore,
     2,
     {},
     [](const ToolMessages& t) {
         return std::vector<Bytes>{{0xF8}, {0xF8}, t.reply(0x01, identityBody)};
     }},
    {"timing clock inside, in the middle",
     FaultKind::realTimeInside,
     -1,
     {},
     [](const ToolMessages& t)
     {
         auto reply = t.reply(0x01, identityBody);
         // MIDI lets real-time bytes stand inside an exclusive message, so the reply around the
         // clock byte is still valid. The place is half the length of the reply before the
         // insertion.
         reply.insert(reply.begin() + (long)reply.size() / 2, 0xF8);
         return std::vector<Bytes>{reply};
     }},
    {"active sensing inside",
     FaultKind::realTimeInside,
     0xFE,
     {},
     [](const ToolMessages& t)
     {
         auto reply = t.reply(0x01, identityBody);
         reply.insert(reply.begin() + (long)reply.size() / 2, 0xFE);
         return std::vector<Bytes>{reply};
     }},
    {"controller change before",
     FaultKind::messageBefore,
     -1,
     {},
     [](const ToolMessages& t) {
         return std::vector<Bytes>{{0xB0, 0x07, 0x64}, t.reply(0x01, identityBody)};
     }},
    {"controller change after",
     FaultKind::messageAfter,
     -1,
     {},
     [](const ToolMessages& t) {
         return std::vector<Bytes>{t.reply(0x01, identityBody), {0xB0, 0x07, 0x64}};
     }},
    {"reply twice",
     FaultKind::replyTwice,
     -1,
     {},
     [](const ToolMessages& t) {
         return std::vector<Bytes>{t.reply(0x01, identityBody), t.reply(0x01, identityBody)};
     }},
    {"late reply, still whole",
     FaultKind::lateReply,
     30,
     {},
     [](const ToolMessages& t) { return std::vector<Bytes>{t.reply(0x01, identityBody)}; }},
};
} // namespace

TEST(DeviceFaults, BendTheAnswerOfTheirStep)
{
    for (const auto& c : replyFaultCases)
    {
        DeviceBehaviour behaviour;
        // Index 0 picks the first request of the step, and -1 leaves the packet number open.
        behaviour.faults = {{DeviceStep::identity, 0, -1, c.kind, c.value, c.text}};
        DeviceHarness harness(behaviour);

        harness.send(harness.tool.identity());
        EXPECT_EQ(harness.take(), c.expected(harness.tool)) << c.what;

        // Only the first identity request was hit; the device itself saw nothing wrong.
        EXPECT_EQ(harness.exchange(harness.tool.identity()), harness.tool.reply(0x01, identityBody))
            << c.what;
        EXPECT_TRUE(harness.device.getProblems().isEmpty()) << c.what;
    }
}

TEST(DeviceFaults, HitTheChosenPacketOnly)
{
    struct Case
    {
        // Counts the data requests from 0, refused ones included, while packetNumber is the number
        // inside the message; -1 matches any, and both have to match. With {1, 2} the second
        // request carries packet 1, so nothing is hit.
        int index;
        int64_t packetNumber;
        std::vector<int> hitPackets; // which of packets 0..3 are refused
    };
    for (const auto& c :
         {Case{0, -1, {0}}, Case{2, -1, {2}}, Case{-1, 3, {3}}, Case{-1, -1, {0, 1, 2, 3}}, Case{1, 2, {}}})
    {
        DeviceBehaviour behaviour;
        behaviour.packetSize = 4;
        behaviour.faults = {{DeviceStep::data, c.index, c.packetNumber, FaultKind::status, 6, {}}};
        DeviceHarness harness(behaviour);
        const auto& tool = harness.tool;
        ASSERT_EQ(harness.exchange(tool.start(1, 1, 0)), tool.status(0));

        // Moves on only when a packet is accepted. With {0, -1} request 0 is refused, requests 1
        // to 3 carry packets 0 to 2, and 4 * 3 = 12 bytes are written.
        uint32_t next = 0;
        std::vector<int> hit;
        for (int i = 0; i < 4; ++i)
        {
            // The tool would stop at a refusal; here it goes on with the packet the device still expects.
            const auto answer = harness.exchange(tool.data(next, {1, 2, 3, (uint8_t)i}));
            if (answer == tool.status(6))
                hit.push_back(i);
            else
                ++next;
        }
        EXPECT_EQ(hit, c.hitPackets) << c.index << " " << c.packetNumber;
        EXPECT_EQ(harness.device.getWrittenByteCount(), 4 * next);
    }
}

TEST(DeviceFaults, DelayTheAnswerOnTopOfTheReplyDelay)
{
    DeviceBehaviour behaviour;
    behaviour.replyDelayMs = 20;
    // Two faults on the same request add up: the second version request is answered with status 7
    // and 120 ms later than the usual 20, hence the 140 below.
    behaviour.faults = {{DeviceStep::version, 1, -1, FaultKind::delayMs, 120, {}},
                        {DeviceStep::version, 1, -1, FaultKind::status, 7, {}}};
    DeviceHarness harness(behaviour);

    harness.send(harness.tool.version(1));
    harness.send(harness.tool.version(1));
    EXPECT_EQ(harness.take(), (std::vector<Bytes>{harness.tool.reply(0x03, {0, 0}), harness.tool.status(7)}));

    const auto received = harness.device.getReceived();
    const auto sent = harness.device.getSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GE(sent[0].timeMs - received[0].timeMs, 20.0);
    EXPECT_GE(sent[1].timeMs - received[1].timeMs, 140.0);
}

TEST(DeviceFaults, AnswersLeaveInOrderWhateverTheirDelays)
{
    DeviceBehaviour behaviour;
    behaviour.installedVersions[2] = {2, 0};
    behaviour.faults = {{DeviceStep::version, 0, -1, FaultKind::delayMs, 100, {}}};
    DeviceHarness harness(behaviour);

    const auto first = harness.tool.version(1);
    // Given to the device directly so that the second request can follow while the first answer is
    // still held back by its 100 ms.
    harness.device.receiveFromTool(first.data(), (int)first.size());
    harness.send(harness.tool.version(2));
    EXPECT_EQ(harness.take(),
              (std::vector<Bytes>{harness.tool.reply(0x03, {0, 0}), harness.tool.reply(0x03, {2, 0})}));
}

TEST(DeviceFaults, AnAnswerHeldForTheNextMessageGoesOutJustBeforeItsAnswer)
{
    DeviceBehaviour behaviour;
    behaviour.installedVersions[1] = {1, 4};
    behaviour.faults = {{DeviceStep::identity, 0, -1, FaultKind::answerWithTheNext, -1, {}}};
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;

    // However long the tool waits, nothing comes until it sends again.
    harness.send(tool.identity());
    EXPECT_TRUE(harness.take().empty());
    // A request of another kind releases the held answer, which comes first.
    harness.send(tool.version(1));
    EXPECT_EQ(harness.take(), (std::vector<Bytes>{tool.reply(0x01, identityBody), tool.reply(0x03, {1, 4})}));
    EXPECT_TRUE(harness.device.getProblems().isEmpty());
}

TEST(DeviceFaults, AFloodReachesTheListenerWhole)
{
    DeviceBehaviour behaviour;
    behaviour.faults = {{DeviceStep::start, 0, -1, FaultKind::notesBefore, 5000, {}}};
    DeviceHarness harness(behaviour);

    harness.send(harness.tool.start(1, 1, 0));
    const auto heard = harness.take();
    // The 5000 notes and the answer, which comes last and must not be lost in the flood.
    ASSERT_EQ(heard.size(), 5001u);
    EXPECT_EQ(heard.back(), harness.tool.status(0));
}

TEST(DeviceFaults, VanishingDeviceStopsAnsweringAndHearing)
{
    DeviceBehaviour behaviour;
    behaviour.packetSize = 4;
    behaviour.faults = {{DeviceStep::data, 1, -1, FaultKind::portsVanish, -1, {}}};
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;

    ASSERT_EQ(harness.exchange(tool.start(1, 1, 0)), tool.status(0));
    ASSERT_EQ(harness.exchange(tool.data(0, {1, 2, 3, 4})), tool.status(0));
    EXPECT_FALSE(harness.device.hasVanished());

    harness.send(tool.data(1, {1, 2, 3, 4}));
    EXPECT_TRUE(harness.device.hasVanished());
    harness.send(tool.identity());
    // Neither direction works any more: the request before this and the message the device sends
    // on its own are both dropped.
    harness.device.sendToTool({0x90, 1, 1});
    ASSERT_TRUE(harness.device.waitUntilIdle());

    EXPECT_TRUE(harness.take().empty());
    // Start and two packets: the second packet is received, and sets off the fault, but its 4
    // bytes are not written.
    EXPECT_EQ(harness.device.getReceived().size(), 3u); // the identity request after it never arrived
    EXPECT_EQ(harness.device.getWrittenByteCount(), 4u);
}
