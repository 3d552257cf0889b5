/*
 * Drives an emulated device from outside: raw messages go in, and the exact reply bytes are
 * compared with what the configuration calls for. A test fills a DeviceBehaviour, builds a
 * DeviceHarness from it and sends messages made by a ToolMessages. Data and fill packets are taken
 * only after a start request has opened a block, so packet tests begin with an acknowledged start.
 * A refusal shows up twice: as a status in the reply (1 product, 2 member, 3 shape, 5 packet
 * number, 6 checksum) and as an entry in the device's problem list.
 */
#include "DeviceHarness.h"

#include <gtest/gtest.h>

namespace
{
// The same length and seed give the same bytes on each run, so a failure can be repeated. Values
// span 0 to 255, which brings in bytes with the top bit set that have to survive the packing into
// seven-bit message bytes.
Bytes pattern(size_t length, int seed)
{
    juce::Random random(seed);
    Bytes data(length);
    for (auto& byte : data)
        byte = static_cast<uint8_t>(random.nextInt(256));
    return data;
}

// The other fields keep their defaults. The fill tests below rely on one of them: a device refuses
// fill packets unless told otherwise.
DeviceBehaviour behaviourWith(uint8_t protocol, uint32_t packetSize)
{
    DeviceBehaviour behaviour;
    behaviour.protocolCode = protocol;
    behaviour.packetSize = packetSize;
    return behaviour;
}
} // namespace

TEST(EmulatedDevice, AnswersTheIdentityRequestAsConfigured)
{
    struct Case
    {
        Bytes productId;
        uint8_t protocol;
        uint32_t packetSize;
        bool fill;
        Bytes trailing;
        Bytes body; // expected identity reply body
    };
    // A reply body is the protocol, the packet size in seven-bit digits, a flags byte (0x02 when
    // fill packets are accepted) and the trailing bytes. Protocol 0 has two digits for the size:
    // 1024 = 8 * 128 gives 08 00. Protocols 1 and 2 have four: 4096 = 32 * 128 gives 00 00 20 00.
    const std::vector<Case> cases = {
        {{0x10}, 0, 256, false, {}, {0x00, 0x02, 0x00, 0x00}},
        {{0x10, 0x20}, 0, 1024, true, {}, {0x00, 0x08, 0x00, 0x02}},
        {{0x10, 0x20, 0x30}, 1, 4096, true, {0x55}, {0x01, 0x00, 0x00, 0x20, 0x00, 0x02, 0x55}},
        {{0x10, 0x20, 0x30}, 1, 0, false, {}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {{0x7F}, 2, 256, false, {}, {0x02, 0x00, 0x00, 0x02, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        DeviceBehaviour behaviour = behaviourWith(c.protocol, c.packetSize);
        behaviour.productId = c.productId;
        behaviour.acceptsFillPackets = c.fill;
        behaviour.identityTrailingBytes = c.trailing;
        DeviceHarness harness(behaviour);

        EXPECT_EQ(harness.exchange(harness.tool.identity()), harness.tool.reply(0x01, c.body));
        EXPECT_TRUE(harness.device.getProblems().isEmpty())
            << harness.device.getProblems().joinIntoString("; ");
    }
}

TEST(EmulatedDevice, ChecksTheMemberIdentifier)
{
    struct Case
    {
        uint8_t deviceMember;
        int requestMember; // 0x80 and more: the request carries none
        bool accepted;
    };
    // A request without a member is accepted whatever the device's own value is. A request that
    // names one must match, so a device set to 0x80 refuses even member 0.
    for (const auto& c : {Case{0x01, 0x01, true}, Case{0x01, 0x80, true}, Case{0x01, 0x02, false},
                          Case{0x80, 0x00, false}, Case{0x80, 0xFF, true}})
    {
        DeviceBehaviour behaviour;
        behaviour.memberId = c.deviceMember;
        DeviceHarness harness(behaviour);
        const auto answer = harness.exchange(harness.tool.identity(c.requestMember));
        // Index 6 holds the reply code: F0, 7D, one more byte and the three bytes of the product
        // id come before it.
        if (c.accepted)
            EXPECT_EQ(answer[6], 0x01) << c.requestMember;
        else
            EXPECT_EQ(answer, harness.tool.status(2)) << c.requestMember;
        EXPECT_EQ(harness.device.getProblems().isEmpty(), c.accepted);
    }
}

TEST(EmulatedDevice, AnswersTheVersionOfEachBlock)
{
    DeviceBehaviour behaviour;
    behaviour.installedVersions[0x01] = {1, 5};
    behaviour.installedVersions[0x22] = {2, 99};
    DeviceHarness harness(behaviour);

    EXPECT_EQ(harness.exchange(harness.tool.version(0x01)), harness.tool.reply(0x03, {1, 5}));
    EXPECT_EQ(harness.exchange(harness.tool.version(0x22)), harness.tool.reply(0x03, {2, 99}));
    // Block 0x07 has no configured version. The device reports that as 0, 0 and does not refuse
    // the request.
    EXPECT_EQ(harness.exchange(harness.tool.version(0x07)), harness.tool.reply(0x03, {0, 0}));
}

TEST(EmulatedDevice, RefusesRequestsForAnotherProductOrOfTheWrongShape)
{
    // One device takes all the cases in turn, so a refused or ignored message must not disturb how
    // the next one is judged.
    DeviceHarness harness({});
    ToolMessages other = harness.tool;
    // Only the last byte differs from the device's id, so a comparison that stops early would let
    // this one through. The one-byte id below is a matching beginning that is too short.
    other.productId = {0x10, 0x20, 0x31};
    ToolMessages shorter = harness.tool;
    shorter.productId = {0x10};

    struct Case
    {
        Bytes message;
        int status; // -1: not answered at all
    };
    // Messages that are framed correctly get a status even when the product, the body length or
    // the code is wrong. The silent cases break the frame itself: another second byte, another
    // third byte, no closing F7, a byte above 0x7F inside, and a message that is not exclusive at
    // all.
    const std::vector<Case> cases = {
        {other.identity(), 1},
        {shorter.version(1), 1},
        {harness.tool.frame(0x00, {0x01, 0x02}), 3},
        {harness.tool.frame(0x02, {}), 3},
        {harness.tool.frame(0x11, {}), 3},
        {{0xF0, 0x7E, 0x23, 0x10, 0x20, 0x30, 0x00, 0xF7}, -1},
        {{0xF0, 0x7D, 0x24, 0x10, 0x20, 0x30, 0x00, 0xF7}, -1},
        {{0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x00, 0x01}, -1},
        {{0xF0, 0x7D, 0x23, 0x10, 0xA0, 0x30, 0x00, 0xF7}, -1},
        {{0x90, 0x3C, 0x40}, -1},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        harness.send(cases[i].message);
        // Taking what was heard after each message empties the list, so that an answer cannot be
        // counted for the next case.
        const auto heard = harness.take();
        if (cases[i].status < 0)
            EXPECT_TRUE(heard.empty()) << i;
        else
            EXPECT_EQ(heard, std::vector<Bytes>{harness.tool.status((uint8_t)cases[i].status)}) << i;
    }
    // The messages that got no answer are counted too: silence towards the tool still leaves an
    // entry in the problem list.
    EXPECT_EQ(harness.device.getProblems().size(), (int)cases.size());
}

TEST(EmulatedDevice, StartAcknowledgementCarriesTheFlagsAsConfigured)
{
    struct Case
    {
        bool deferred;
        bool zeroFlags;
        Bytes body;
    };
    // The body starts with the status. A flags byte follows with 0x01 for deferred writing; when
    // there is nothing to flag it is left out, unless sendZeroFlagsByte asks for it. That setting
    // therefore makes no difference in the last two cases.
    for (const auto& c : {Case{false, false, {0x00}}, Case{false, true, {0x00, 0x00}},
                          Case{true, false, {0x00, 0x01}}, Case{true, true, {0x00, 0x01}}})
    {
        DeviceBehaviour behaviour;
        behaviour.deferredWriting = c.deferred;
        behaviour.sendZeroFlagsByte = c.zeroFlags;
        DeviceHarness harness(behaviour);
        EXPECT_EQ(harness.exchange(harness.tool.start(0x01, 1, 2)), harness.tool.reply(0x05, c.body));
    }
}

TEST(EmulatedDevice, RefusesStartRequestsThatBreakTheLayout)
{
    DeviceHarness harness(behaviourWith(1, 2048));
    const auto& tool = harness.tool;
    // In the two hand-written long layouts the data size is 0x10 * 128 = 2048 and the packet size
    // 0x08 * 128 = 1024. These fit each other, so the option byte, or the missing 0x40 in the
    // version byte (0x01 where 0x41 is accepted), is the sole reason for the refusal.
    const std::vector<Bytes> refused = {
        tool.start(0x01, 1, 0, 4096, 2048),         // the size the tool may send is 1024
        tool.start(0x01, 1, 0, 1000, 1024),         // not a whole number of packets
        tool.frame(0x04, {0x00, 0x01, 0x41, 0x00}), // the short layout under protocol 1
        tool.frame(0x04, {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x41, 0x00, 0, 0, 0x08, 0}), // option byte
        tool.frame(0x04,
                   {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x01, 0x00, 0, 0, 0x08, 0}), // no version flag
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(harness.exchange(refused[i]), tool.status(3)) << i;
    // The same device accepts a proper start right after the refusals, and the problem count below
    // shows that this one added no entry.
    EXPECT_EQ(harness.exchange(tool.start(0x01, 1, 0, 4096, 1024)), tool.status(0));
    EXPECT_EQ(harness.device.getProblems().size(), (int)refused.size());
}

TEST(EmulatedDevice, KeepsEveryAcceptedPacketInItsSoftwareArea)
{
    struct Case
    {
        uint8_t protocol;
        uint32_t announcedSize;
        uint32_t packetSize; // what the tool sends
        uint32_t firstPacket;
        int packets;
    };
    // The announced size is an upper limit set by the device, and the tool sends at most 1024
    // bytes per packet: 4096 and 3000 both lead to packets of 1024. The size of 7 and the first
    // packet numbers above 0 catch address arithmetic that only works for round values.
    for (const auto& c : {Case{0, 256, 256, 0, 5}, Case{0, 64, 64, 7, 3}, Case{1, 4096, 1024, 2, 4},
                          Case{1, 7, 7, 100, 3}, Case{0, 3000, 1024, 0, 2}})
    {
        DeviceBehaviour behaviour = behaviourWith(c.protocol, c.announcedSize);
        // Packet numbers count from the start of the memory, not of the block. With 64-byte
        // packets and a first packet of 7, the block lies at 448 and its three packets carry the
        // numbers 7, 8 and 9.
        behaviour.blockOffsets[0x05] = c.firstPacket * c.packetSize;
        DeviceHarness harness(behaviour);
        const auto& tool = harness.tool;
        const uint32_t dataSize = c.packetSize * (uint32_t)c.packets;
        const Bytes file = pattern(dataSize, (int)c.announcedSize);

        // Stops the test on a refusal, since each later packet would fail as a consequence and
        // hide the cause.
        ASSERT_EQ(harness.exchange(tool.start(0x05, 2, 3, dataSize, c.packetSize)), tool.status(0));
        for (int i = 0; i < c.packets; ++i)
        {
            const Bytes payload(file.begin() + i * (long)c.packetSize,
                                file.begin() + (i + 1) * (long)c.packetSize);
            ASSERT_EQ(harness.exchange(tool.data(c.firstPacket + (uint32_t)i, payload)), tool.status(0)) << i;
        }

        const uint32_t address = c.firstPacket * c.packetSize;
        EXPECT_EQ(harness.device.readMemory(address, dataSize), file);
        EXPECT_EQ(harness.device.getWrittenByteCount(), dataSize);
        // Memory that was never written reads as 0xFF. A block that starts above address 0 must
        // leave the first byte that way.
        EXPECT_EQ(harness.device.readMemory(0, 1)[0], address == 0 ? file[0] : 0xFF);
        // The version comes from the start request above; the test configures none for this block.
        EXPECT_EQ(harness.device.getInstalledVersion(0x05), (SoftwareVersion{2, 3}));
        EXPECT_TRUE(harness.device.getProblems().isEmpty())
            << harness.device.getProblems().joinIntoString("; ");

        const auto packets = harness.device.getReceived(DeviceStep::data);
        ASSERT_EQ(packets.size(), (size_t)c.packets);
        EXPECT_EQ(packets.back().packetNumber, c.firstPacket + c.packets - 1);
    }
}

TEST(EmulatedDevice, WritesFillPacketsWhenItAcceptsThem)
{
    DeviceBehaviour behaviour = behaviourWith(0, 16);
    behaviour.acceptsFillPackets = true;
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;

    ASSERT_EQ(harness.exchange(tool.start(0x01, 1, 0)), tool.status(0));
    EXPECT_EQ(harness.exchange(tool.fill(0, 0xA5)), tool.status(0));
    EXPECT_EQ(harness.exchange(tool.fill(1, 0x00)), tool.status(0));
    // Under protocol 0 the body holds the packet number in two bytes and then the fill byte in two
    // halves. The number 2 is the one due next, so the half of 0x10 is what gets it refused.
    EXPECT_EQ(harness.exchange(tool.frame(0x08, {0, 2, 0x10, 0x00})), tool.status(3)); // halves above 0x0F

    Bytes expected(16, 0xA5);
    // Growing the vector sets only the 16 new bytes to 0x00; the first 16 keep 0xA5.
    expected.resize(32, 0x00);
    EXPECT_EQ(harness.device.readMemory(0, 32), expected);

    // The behaviour is replaced while the block is still open. Packet 2 would be next in order,
    // but fill packets are no longer accepted, and the 32 bytes already written stay counted.
    harness.device.setBehaviour(behaviourWith(0, 16));
    EXPECT_EQ(harness.exchange(tool.fill(2, 0xFF)), tool.status(3));
    EXPECT_EQ(harness.device.getWrittenByteCount(), 32u);
}

TEST(EmulatedDevice, RefusesBadPacketsWithTheirStatusAndKeepsNothingOfThem)
{
    DeviceBehaviour behaviour = behaviourWith(0, 8);
    behaviour.blockOffsets[0x01] = 16; // packets from number 2
    const ToolMessages tool{behaviour.productId, 2};
    // The bytes 0x80 and 0xFE make the first group of seven carry top bits, and the eighth byte
    // opens a second group.
    const Bytes payload{1, 2, 3, 0x80, 0xFE, 6, 7, 8};

    Bytes badChecksum = tool.data(2, payload);
    // The checksum is the last byte before the closing F7. Flipping its lowest bit leaves the
    // payload and the frame intact.
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    // The seven header bytes and two number bytes put the first group at index 9 (head and seven
    // bytes), the second head at 17, its single byte at 18 and the checksum at 19.
    Bytes badHead = tool.data(2, payload);
    // The second group (one byte) claims a top bit for a byte it lacks; the checksum still fits.
    badHead[17] |= 0x02;
    // The checksum is a sum modulo 128, so it has to grow by the same 0x02 as the head. Otherwise
    // the packet would be refused with 6 before showing how bad packing is handled.
    badHead[19] = static_cast<uint8_t>((badHead[19] + 0x02) & 0x7F);

    struct Case
    {
        const char* what;
        std::vector<Bytes> before;
        Bytes packet;
        uint8_t status;
    };
    // With 8-byte packets the offset of 16 makes 2 the first number due. After packet 2 only 3 is
    // in order, so both 4 and a second 2 are answered with status 5.
    const std::vector<Case> cases = {
        {"checksum", {}, badChecksum, 6},
        {"number below the block", {}, tool.data(1, payload), 5},
        {"number skipped", {tool.data(2, payload)}, tool.data(4, payload), 5},
        {"number repeated", {tool.data(2, payload)}, tool.data(2, payload), 5},
        {"payload too short", {}, tool.data(2, Bytes(7, 0)), 3},
        {"payload too long", {}, tool.data(2, Bytes(9, 0)), 3},
        {"malformed packing", {}, badHead, 3},
        {"fill not accepted", {}, tool.fill(2, 0x11), 3},
    };
    for (const auto& c : cases)
    {
        // A new device for each case keeps the expected packet number and the problem list free of
        // earlier refusals.
        DeviceHarness harness(behaviour);
        ASSERT_EQ(harness.exchange(tool.start(0x01, 1, 0)), tool.status(0));
        for (const auto& message : c.before)
            ASSERT_EQ(harness.exchange(message), tool.status(0)) << c.what;
        // Taken after the preceding packets, so it is 8 where one was accepted and 0 elsewhere.
        const uint64_t writtenBefore = harness.device.getWrittenByteCount();

        EXPECT_EQ(harness.exchange(c.packet), tool.status(c.status)) << c.what;
        EXPECT_EQ(harness.device.getWrittenByteCount(), writtenBefore) << c.what;
        const auto problems = harness.device.getProblems();
        // Must stop here when the list is empty, because its first entry is read next.
        ASSERT_EQ(problems.size(), 1) << c.what;
        EXPECT_TRUE(problems[0].startsWith("data: ")) << problems[0];
        EXPECT_EQ(harness.device.getReceived().back().answeredStatus, c.status);
    }
}

TEST(EmulatedDevice, RefusesPacketsOutsideAStartedBlock)
{
    DeviceBehaviour behaviour = behaviourWith(1, 8);
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;
    const Bytes payload(8, 0x42);

    EXPECT_EQ(harness.exchange(tool.data(0, payload)), tool.status(5));
    // 16 bytes in packets of 8 allow the numbers 0 and 1. Number 2 follows in order but would
    // begin at byte 16, past the end.
    ASSERT_EQ(harness.exchange(tool.start(0x01, 1, 0, 16, 8)), tool.status(0));
    EXPECT_EQ(harness.exchange(tool.data(0, payload)), tool.status(0));
    EXPECT_EQ(harness.exchange(tool.data(1, payload)), tool.status(0));
    EXPECT_EQ(harness.exchange(tool.data(2, payload)), tool.status(5)); // beyond the block's 16 bytes
    EXPECT_EQ(harness.device.getWrittenByteCount(), 16u);

    // Packet size 0: nothing can be taken.
    DeviceHarness empty(behaviourWith(0, 0));
    ASSERT_EQ(empty.exchange(empty.tool.start(0x01, 1, 0)), empty.tool.status(0));
    // The body has two bytes for the number and one in the place of the checksum, with no payload
    // between them. Its length fits a packet size of 0, yet it is still refused.
    EXPECT_EQ(empty.exchange(empty.tool.frame(0x06, {0, 0, 0})), empty.tool.status(3));
}

TEST(EmulatedDevice, SendsTheConfiguredWriteProgressBeforeEachAcknowledgement)
{
    DeviceBehaviour behaviour = behaviourWith(0, 4);
    behaviour.deferredWriting = true;
    // The keys are packet numbers counted from 0. Packet 0 has no entry and is acknowledged at
    // once, packet 1 is preceded by four reports and packet 2 by one.
    behaviour.writeProgress = {{1, {{1, 4}, {2, 4}, {2, 4}, {4, 4}}}, {2, {{0, 0}}}};
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;
    const auto report = [&](uint16_t done, uint16_t total)
    {
        Bytes body;
        appendNumber(body, done, 2);
        appendNumber(body, total, 2);
        return tool.reply(0x13, body);
    };

    harness.send(tool.start(0x01, 1, 0));
    // Drops the acknowledgement of the start request, so that the list compared below holds packet
    // answers only.
    harness.take();
    const Bytes payload{9, 8, 7, 6};
    harness.send(tool.data(0, payload));
    harness.send(tool.data(1, payload));
    harness.send(tool.data(2, payload));

    // Reports go out exactly as configured: the repeated 2 of 4 is not merged, and 0 of 0 is sent
    // as well.
    const std::vector<Bytes> expected = {tool.status(0), report(1, 4),   report(2, 4), report(2, 4),
                                         report(4, 4),   tool.status(0), report(0, 0), tool.status(0)};
    EXPECT_EQ(harness.take(), expected);
}

TEST(EmulatedDevice, RecordsEveryMessageInOrderWithItsArrivalTime)
{
    DeviceBehaviour behaviour;
    behaviour.replyDelayMs = 40;
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;

    const double before = juce::Time::getMillisecondCounterHiRes();
    harness.send(tool.identity());
    harness.send(tool.version(3));
    // Not an exclusive message, so it is recorded as another step and gets no answer. That is why
    // three messages are received but two are sent.
    harness.send({0x90, 1, 2});

    const auto received = harness.device.getReceived();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].step, DeviceStep::identity);
    EXPECT_EQ(received[1].step, DeviceStep::version);
    EXPECT_EQ(received[2].step, DeviceStep::other);
    EXPECT_EQ(received[1].bytes, tool.version(3));
    // The device's times can be compared with this reading because they come from the same
    // millisecond counter.
    EXPECT_GE(received[0].timeMs, before);
    EXPECT_LE(received[0].timeMs, received[1].timeMs);

    // The answers came no sooner than the configured delay after their requests.
    const auto sent = harness.device.getSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GE(sent[0].timeMs - received[0].timeMs, 40.0);
    EXPECT_GE(sent[1].timeMs - received[1].timeMs, 40.0);
    EXPECT_TRUE(sent[0].heard);
}
