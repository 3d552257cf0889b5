/*
 * Tests the parts of the command line emulator one at a time, from its arguments to the device it
 * runs, without opening a MIDI port where a sequencer exists. Arguments become EmulatorOptions, a
 * system file's bytes become a SystemFileLayout, and makeDeviceBehaviour joins the two into the
 * DeviceBehaviour that the later tests inspect or hand on. System files are built in memory with
 * SystemFileWriter, while the behaviour tests start from a layout written out by hand, so a fault
 * in the reader does not fail them too. State files are real but temporary.
 */
#include "AttachedPortBridge.h"
#include "DeviceReport.h"
#include "DeviceState.h"
#include "DeviceWarmUp.h"
#include "EmulatorBehaviour.h"
#include "EmulatorOptions.h"
#include "SystemFileLayout.h"
#include "VirtualPortBridge.h"

#include "systemfile/SystemFileWriter.h"

#include <gmock/gmock.h>

namespace
{
// Splits at spaces and knows no quotes, so no argument in these tests can hold a space itself.
juce::StringArray words(const char* text)
{
    return juce::StringArray::fromTokens(text, " ", "");
}

// One command line and whether the parser takes it. errorPart is only a piece of the message, so
// the wording around it may change without breaking a row.
struct OptionCase
{
    const char* arguments;
    bool accepted;
    const char* errorPart;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it a failed row is shown as raw bytes instead of its command line.
void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << '"' << c.arguments << '"';
}

class EmulatorOptionsTest : public testing::TestWithParam<OptionCase>
{
};

TEST_P(EmulatorOptionsTest, AcceptsTheDemosDeviceOptionsAndRefusesTheRest)
{
    EmulatorOptions options;
    juce::String error;
    EXPECT_EQ(parseEmulatorOptions(words(GetParam().arguments), options, error), GetParam().accepted);
    EXPECT_TRUE(error.contains(GetParam().errorPart)) << error;
}

// The device's options' ranges are the shared parser's (tests/emulator/DeviceOptionsTest.cpp).
INSTANTIATE_TEST_SUITE_P(
    Table, EmulatorOptionsTest,
    testing::Values(OptionCase{"", true, ""},
                    OptionCase{"--protocol 1 --packet-size 1024 --deferred-writing --installed-version 1.02",
                               true, ""},
                    OptionCase{"--fail-at packet --fail-packet 3 --reply-delay 2000", true, ""},
                    OptionCase{"--port-name Other --system-file a.nlb --record out/dev", true, ""},
                    OptionCase{"--fail-packet 2", false, "--fail-packet needs --fail-at packet"},
                    OptionCase{"--port-name", false, "--port-name"},
                    OptionCase{"--attach f_midi --system-file a.nlb --protocol 1", true, ""},
                    // Attached ports have names of their own: a name for ports it makes is a mistake.
                    OptionCase{"--attach f_midi --port-name Other", false, "excludes"},
                    OptionCase{"--attach", false, "--attach"}, OptionCase{"--blocks 3", false, "--blocks"},
                    OptionCase{"--no-device", false, "--no-device"}, OptionCase{"stray", false, "stray"}));

TEST(EmulatorOptions, ReadsEveryValue)
{
    EmulatorOptions options;
    juce::String error;
    // The adjacent literals join into one text; the space that ends the first one keeps 512 and
    // --fail-at apart.
    ASSERT_TRUE(
        parseEmulatorOptions(words("--installed-version 2.05 --protocol 1 --packet-size 512 "
                                   "--fail-at packet --reply-delay 7 --port-name Other --record out/dev"),
                             options, error));
    // The extra parentheses keep the preprocessor from reading the comma in the braces as one
    // between macro arguments.
    EXPECT_EQ(options.device.installed, (SoftwareVersion{2, 5}));
    EXPECT_EQ(options.device.protocol, 1);
    EXPECT_EQ(options.device.packetSize, 512);
    EXPECT_EQ(options.device.failPacket, 0); // the first packet, unless told
    EXPECT_EQ(options.device.replyDelayMs, 7);
    EXPECT_EQ(options.portName, "Other");
    // A relative prefix is resolved against the working directory, so the test holds wherever it
    // is run from.
    EXPECT_EQ(options.recordPrefix, juce::File::getCurrentWorkingDirectory().getChildFile("out/dev"));
}

TEST(EmulatorOptions, DefaultsAnswerAtOnceOnTheProductsPortName)
{
    EmulatorOptions options;
    juce::String error;
    ASSERT_TRUE(parseEmulatorOptions({}, options, error)) << error;
    EXPECT_EQ(options.device.replyDelayMs, 0);
    EXPECT_EQ(options.portName, "NEL 2ch Audio Device");
    // The usage text is checked beside the parsed values, so that a changed default or option is
    // not left out of the help.
    EXPECT_TRUE(getEmulatorUsage().contains("0..2000 (default 0)")) << getEmulatorUsage();
    EXPECT_TRUE(getEmulatorUsage().contains("--system-file PATH")) << getEmulatorUsage();
}

TEST(EmulatorOptions, AttachKeepsItsTextAndMakesNoVirtualPorts)
{
    EmulatorOptions options;
    juce::String error;
    ASSERT_TRUE(parseEmulatorOptions(words("--attach f_midi"), options, error)) << error;
    EXPECT_EQ(options.attachText, "f_midi");
    EXPECT_TRUE(getEmulatorUsage().contains("--attach TEXT")) << getEmulatorUsage();

    // A fresh object, because options still holds the text of the first parse.
    EmulatorOptions defaults;
    ASSERT_TRUE(parseEmulatorOptions({}, defaults, error)) << error;
    EXPECT_TRUE(defaults.attachText.isEmpty());
}

// A text given to --attach and the port it should choose. The result is told by identifier, as two
// of the listed ports have the same name.
struct AttachCase
{
    const char* text;
    const char* found; // identifier; empty when none
};

void PrintTo(const AttachCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class AttachablePort : public testing::TestWithParam<AttachCase>
{
};

// Two gadgets' ends of the cable share the name "f_midi": the identifier tells them apart.
TEST_P(AttachablePort, IsTheFirstWhoseNameHoldsTheTextOrWhoseIdentifierIsIt)
{
    juce::Array<juce::MidiDeviceInfo> devices;
    devices.add(juce::MidiDeviceInfo("Midi Through Port-0", "14-0"));
    devices.add(juce::MidiDeviceInfo("f_midi", "16-0"));
    devices.add(juce::MidiDeviceInfo("NEL 2ch Audio Device MIDI 1", "20-0"));
    devices.add(juce::MidiDeviceInfo("f_midi", "24-0"));
    EXPECT_EQ(findAttachablePort(devices, GetParam().text).identifier, GetParam().found);
}

// "f_midi" fits 16-0 and 24-0, and the first in the list wins; "24-0" is in no name but is the
// second one's identifier. "f_midi 2" is longer than the name it resembles, and "14-1" is close to
// 14-0 but equal to no identifier, so neither finds a port.
INSTANTIATE_TEST_SUITE_P(Table, AttachablePort,
                         testing::Values(AttachCase{"f_midi", "16-0"}, AttachCase{"24-0", "24-0"},
                                         AttachCase{"MIDI 1", "20-0"}, AttachCase{"f_midi 2", ""},
                                         AttachCase{"14-1", ""}));

// Blocks made here share one product and member identifier, so they pass as one device's file
// until a test changes a byte. The fields not set keep the defaults of SystemFileBlock.
SystemFileBlock makeBlock(uint8_t code, uint32_t offset, uint32_t size, uint8_t minor = 10)
{
    SystemFileBlock block;
    block.blockCode = code;
    block.versionMinor = minor;
    block.productId[0] = 0x10;
    block.productId[1] = 0x20;
    block.productId[2] = 0x30;
    block.memberId = 0x01;
    block.blockOffset = offset;
    block.data.assign(size, (uint8_t)code);
    return block;
}

// MemoryBlock copies the bytes, so the result outlives the local they come from.
juce::MemoryBlock bytesOf(const SystemFileWriter& writer)
{
    const auto bytes = writer.toBytes();
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

TEST(SystemFileLayout, GivesEveryBlocksCodeOffsetAndSize)
{
    SystemFileWriter writer;
    writer.addBlock(makeBlock(1, 0, 4096));
    writer.addBlock(makeBlock(2, 4096, 2048, 3));

    SystemFileLayout layout;
    juce::String error;
    ASSERT_TRUE(readSystemFileLayout(bytesOf(writer), layout, error)) << error;
    EXPECT_EQ(layout.productId, (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(layout.memberId, 0x01);
    // Stops the test here on a wrong count, as the lines below index the second block.
    ASSERT_EQ(layout.blocks.size(), 2u);
    EXPECT_EQ(layout.blocks[1].blockCode, 2);
    EXPECT_EQ(layout.blocks[1].offset, 4096u);
    EXPECT_EQ(layout.blocks[1].size, 2048u);
    EXPECT_EQ(layout.blocks[1].versionMinor, 3);
    // The extent is where the last block ends: offset 4096 plus 2048 bytes is 6144.
    EXPECT_EQ(layout.getSoftwareAreaExtent(), 6144u);
}

TEST(SystemFileLayout, CountsProductIdentifierBytesAsTheToolDoes)
{
    struct Case
    {
        uint8_t second, third;
        std::vector<uint8_t> expected;
    };
    // The first 0xFF ends the identifier and whatever follows is dropped: 10 FF 30 counts as one
    // byte, although its third byte is not 0xFF.
    for (const auto& c : {Case{0x20, 0x30, {0x10, 0x20, 0x30}}, Case{0x20, 0xFF, {0x10, 0x20}},
                          Case{0xFF, 0x30, {0x10}}, Case{0xFF, 0xFF, {0x10}}})
    {
        SystemFileWriter writer;
        auto block = makeBlock(1, 0, 256);
        block.productId[1] = c.second;
        block.productId[2] = c.third;
        writer.addBlock(block);
        SystemFileLayout layout;
        juce::String error;
        ASSERT_TRUE(readSystemFileLayout(bytesOf(writer), layout, error)) << error;
        EXPECT_EQ(layout.productId, c.expected) << (int)c.second << " " << (int)c.third;
    }
}

TEST(SystemFileLayout, RefusesBrokenFilesWithoutReadingPastThem)
{
    SystemFileWriter good;
    good.addBlock(makeBlock(1, 0, 512));
    good.addBlock(makeBlock(2, 512, 512));
    const auto whole = good.toBytes();

    // Both blocks are well formed and complete here, so only a comparison of the second with the
    // first can refuse the file.
    SystemFileWriter foreign;
    foreign.addBlock(makeBlock(1, 0, 512));
    auto other = makeBlock(2, 512, 512);
    other.productId[0] = 0x11;
    foreign.addBlock(other);

    SystemFileWriter badMagic;
    badMagic.addBlock(makeBlock(1, 0, 512));
    auto broken = makeBlock(2, 512, 512);
    broken.magic = "ZARN SYSTEM FILX";
    badMagic.addBlock(broken);

    struct Case
    {
        juce::MemoryBlock bytes;
        const char* errorPart;
    };
    // A header takes 256 bytes and each block 512 of data, so the whole file has 1536. The cuts
    // fall one byte short of the first header (255), one short of the first block's end (767), 100
    // bytes into the second header (868) and one short of the file's end (1535).
    const Case cases[] = {
        {juce::MemoryBlock(), "block 1: header cut short"},
        {juce::MemoryBlock(whole.data(), 255), "block 1: header cut short"},
        {juce::MemoryBlock(whole.data(), 256 + 511), "block 1: data runs past the end"},
        {juce::MemoryBlock(whole.data(), 256 + 512 + 100), "block 2: header cut short"},
        {juce::MemoryBlock(whole.data(), whole.size() - 1), "block 2: data runs past the end"},
        {bytesOf(foreign), "block 2: made for another device"},
        {bytesOf(badMagic), "block 2: not a system file header"}};
    for (const auto& c : cases)
    {
        SystemFileLayout layout;
        juce::String error;
        EXPECT_FALSE(readSystemFileLayout(c.bytes, layout, error)) << c.errorPart;
        EXPECT_TRUE(error.contains(c.errorPart)) << error;
    }
}

// Each row gives block code, major and minor version, offset and size: block 1 at 1.02 and block 2
// at 1.10, end to end with 8192 bytes each.
SystemFileLayout twoBlockLayout()
{
    SystemFileLayout layout;
    layout.productId = {0x10, 0x20, 0x30};
    layout.memberId = 0x01;
    layout.blocks = {{1, 1, 2, 0, 8192}, {2, 1, 10, 8192, 8192}};
    return layout;
}

// A state file is read line by line and no further than its size allows; a
// line that is no block's version stops the program before its device exists.
TEST(DeviceState, ReadsEachBlocksVersionAndRefusesWhatIsNoState)
{
    struct Case
    {
        const char* text;
        bool accepted;
        const char* errorPart;
    };
    // The rows mark the limits: a code needs its 0x and goes up to 0xFF, a version number goes up
    // to 127, and nothing may follow the version but white space. Blank lines and indentation are
    // accepted.
    const Case cases[] = {
        {"block=0x01 version=1.05\nblock=0xFF version=127.127\n", true, ""},
        {"\n  block=0x1 version=1.05  \n\n", true, ""},
        {"", true, ""},
        {"block=0x100 version=1.05\n", false, "line 1: not \"block=0xNN version=M.mm\": block=0x100"},
        {"block=0x01 version=1.128\n", false, "line 1"},
        {"block=0x01 version=1.05\nblock=01 version=1.05\n", false, "line 2"},
        {"block=0x01\n", false, "line 1"},
        {"block=0x01 version=1.05 more\n", false, "line 1"},
    };
    const juce::TemporaryFile file;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(file.getFile().replaceWithText(c.text));
        DeviceBehaviour behaviour;
        // Starts at 1.00, so that 1.05 found afterwards can only have come from the file.
        behaviour.installedVersions[0x01] = {1, 0};
        juce::String error;
        EXPECT_EQ(readDeviceState(file.getFile(), behaviour, error), c.accepted);
        EXPECT_THAT(error.toStdString(), testing::HasSubstr(c.errorPart));
        // Picks the row that writes the code with one digit, which must reach the same entry as
        // 0x01.
        if (c.accepted && juce::String(c.text).contains("0x1 "))
        {
            EXPECT_EQ(behaviour.installedVersions.at(0x01), (SoftwareVersion{1, 5}));
        }
    }

    // Every line is valid and 24 bytes long, 9600 bytes in all, so only the size can be the reason
    // for refusal.
    ASSERT_TRUE(
        file.getFile().replaceWithText(juce::String::repeatedString("block=0x01 version=1.05\n", 400)));
    DeviceBehaviour behaviour;
    juce::String error;
    EXPECT_FALSE(readDeviceState(file.getFile(), behaviour, error));
    EXPECT_THAT(error.toStdString(), testing::HasSubstr("longer than any state"));
}

TEST(DeviceState, WhatADeviceWritesIsWhatTheNextOneRunsAndNoFileIsNoChange)
{
    // TemporaryFile only chooses a name and creates nothing, so the first read below meets a
    // missing file.
    const juce::TemporaryFile file;
    DeviceBehaviour started;
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end. With all 256 codes present, the state written later must still pass the reader's size
    // limit.
    for (int code = 0; code <= 0xFF; ++code)
        started.installedVersions[(uint8_t)code] = {1, 0};
    juce::String error;
    ASSERT_TRUE(readDeviceState(file.getFile(), started, error))
        << "a missing file keeps the options' versions";

    auto updated = started;
    updated.installedVersions[0x02] = {1, 7};
    EmulatedDevice device(updated);
    // The device is compared with the versions it is given: block 2 at 1.07 differs from the 1.00
    // in started, and nothing differs from updated.
    EXPECT_TRUE(hasTakenUpdate(device, started));
    EXPECT_FALSE(hasTakenUpdate(device, updated));
    ASSERT_TRUE(writeDeviceState(device, file.getFile(), error)) << error;

    // Begins again with block 2 at 1.00, so equality with updated proves that 1.07 went through
    // the file.
    auto next = started;
    ASSERT_TRUE(readDeviceState(file.getFile(), next, error)) << error;
    EXPECT_EQ(next.installedVersions, updated.installedVersions);
}

TEST(DeviceState, ARacksDevicesEachHaveAFileOfTheirKey)
{
    // Only paths are compared; a juce::File creates nothing on disk. A rack's devices need
    // different names, or one would overwrite another's state.
    const auto path = juce::File("/stations/s1/device-state");
    EXPECT_EQ(getDeviceStateFile(path, 0, 1), path);
    EXPECT_EQ(getDeviceStateFile(path, 2, 2).getFullPathName(), "/stations/s1/device-state-emu2");
}

TEST(EmulatorBehaviour, MakesTheDeviceTheFileIsFor)
{
    EmulatorOptions options;
    options.device.protocol = 1;
    options.device.packetSize = 1024;
    options.device.installed = {1, 5};
    const auto behaviour = makeDeviceBehaviour(options, twoBlockLayout());

    EXPECT_EQ(behaviour.productId, (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(behaviour.memberId, 0x01);
    EXPECT_EQ(behaviour.protocolCode, 1);
    EXPECT_EQ(behaviour.packetSize, 1024u);
    EXPECT_EQ(behaviour.blockOffsets.at(2), 8192u);
    EXPECT_EQ(behaviour.blockSizes.at(1), 8192u);
    EXPECT_EQ(behaviour.installedVersions.at(1), (SoftwareVersion{1, 5}));
    // The layout has no block 0x7F, yet the device reports the installed version for that code
    // too.
    EXPECT_EQ(behaviour.installedVersions.at(0x7F), (SoftwareVersion{1, 5}));
    EXPECT_TRUE(behaviour.faults.empty());
    EXPECT_TRUE(behaviour.writeProgress.empty());
}

// Packet indexes count on through the whole update and skip nothing for a block that is not sent.
// At 1024 bytes a packet, a device at 1.00 takes both blocks as packets 0 to 7 and 8 to 15, hence
// 7 and 15. At 1.05 block 1 is skipped and block 2 becomes packets 0 to 7; at 1.10 nothing is
// sent.
TEST(EmulatorBehaviour, ReportsWritingOnTheLastPacketOfEachBlockItInstalls)
{
    EmulatorOptions options;
    options.device.packetSize = 1024;
    options.device.deferredWriting = true;

    struct Case
    {
        SoftwareVersion installed;
        std::vector<int> lastPackets;
    };
    // Block 1 holds 1.02 and block 2 1.10, eight packets each; a skipped block sends none.
    for (const auto& c : {Case{{1, 0}, {7, 15}}, Case{{1, 5}, {7}}, Case{{1, 10}, {}}})
    {
        options.device.installed = c.installed;
        const auto behaviour = makeDeviceBehaviour(options, twoBlockLayout());
        EXPECT_TRUE(behaviour.deferredWriting);
        std::vector<int> indexes;
        for (const auto& progress : behaviour.writeProgress)
        {
            indexes.push_back(progress.packetIndex);
            // An assertion that ends the test, since back() on an empty vector is undefined.
            ASSERT_FALSE(progress.reports.empty());
            EXPECT_EQ(progress.reports.back().done, progress.reports.back().total);
        }
        EXPECT_EQ(indexes, c.lastPackets) << (int)c.installed.minor;
    }
}

TEST(EmulatorBehaviour, DelaysEveryAnswerButTheStartUpIdentity)
{
    EmulatorOptions options;
    options.device.replyDelayMs = 40;
    const auto behaviour = makeDeviceBehaviour(options, twoBlockLayout());

    // The device's general delay stays 0, as it would slow the start-up identity as well. The 40
    // ms are laid on single steps as faults instead.
    EXPECT_EQ(behaviour.replyDelayMs, 0);
    std::vector<int> identityIndexes;
    std::vector<DeviceStep> everyTime;
    for (const auto& fault : behaviour.faults)
    {
        EXPECT_EQ(fault.kind, FaultKind::delayMs);
        EXPECT_EQ(fault.value, 40);
        // Identity delays are kept by index: 0, the start-up answer, must be absent, and a delay
        // for every time would show here as -1. The other steps are to be delayed every time,
        // which is what index -1 means.
        if (fault.step == DeviceStep::identity)
            identityIndexes.push_back(fault.index);
        else if (fault.index == -1)
            everyTime.push_back(fault.step);
    }
    EXPECT_EQ(identityIndexes, (std::vector<int>{1, 2})); // one per block of the update
    EXPECT_EQ(everyTime, (std::vector<DeviceStep>{DeviceStep::version, DeviceStep::start, DeviceStep::data}));
}

TEST(DeviceWarmUp, GetsBothAnswersWhateverTheDeviceIsToldToRefuseOrDelay)
{
    // The scratch device answers at once even when the real one is to delay its
    // answers by as long as the warm-up waits for one.
    for (const char* arguments :
         {"", "--fail-at identity", "--fail-at version --reply-delay 2000", "--protocol 1"})
    {
        // Options and layout are made anew in each turn, so a refusal or changed member identifier
        // does not reach the next row.
        EmulatorOptions options;
        juce::String error;
        ASSERT_TRUE(parseEmulatorOptions(words(arguments), options, error)) << error;
        auto layout = twoBlockLayout();
        if (juce::String(arguments).contains("identity"))
            layout.memberId = 0x80; // a device without a member identifier
        EXPECT_TRUE(warmUpDeviceCode(makeDeviceBehaviour(options, layout))) << arguments;
    }
}

TEST(VirtualPortBridge, SaysSoWhenTheSystemHasNoVirtualPorts)
{
    // With a sequencer the ports could really open and the expected failure would not come, so the
    // test is left here.
    if (juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "this system has a MIDI sequencer; scripts/test-alsa covers the ports";

    EmulatedDevice device;
    VirtualPortBridge bridge(device);
    EXPECT_FALSE(bridge.open("NEL 2ch Audio Device"));
    // Closing must also be possible after an open that failed.
    bridge.close();
}
} // namespace
