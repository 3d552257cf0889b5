// The device's options, which the demo and nel-device-emulator both take:
// their names, ranges and texts, and the knobs they set.

#include "emulator/DeviceOptions.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray words(const char* text)
{
    auto list = juce::StringArray::fromTokens(text, " ", "");
    list.removeEmptyStrings();
    return list;
}

TEST(DeviceOptions, RefusesAValueOutOfRangeOrAnUnknownOptionNamingBoth)
{
    struct Case
    {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"--protocol 2", "unknown option or bad value: --protocol 2"},
        {"--protocol", "unknown option or bad value: --protocol"},
        {"--packet-size 8", "unknown option or bad value: --packet-size 8"},
        {"--packet-size 15", "unknown option or bad value: --packet-size 15"},
        {"--packet-size 1025", "unknown option or bad value: --packet-size 1025"},
        {"--packet-size 2048", "unknown option or bad value: --packet-size 2048"},
        {"--packet-size 99999999999", "unknown option or bad value: --packet-size 99999999999"},
        {"--installed-version 1", "unknown option or bad value: --installed-version 1"},
        {"--installed-version a.b", "unknown option or bad value: --installed-version a.b"},
        {"--installed-version 1.128", "unknown option or bad value: --installed-version 1.128"},
        {"--installed-version 128.0", "unknown option or bad value: --installed-version 128.0"},
        {"--fail-at nowhere", "unknown option or bad value: --fail-at nowhere"},
        {"--fail-at everything", "unknown option or bad value: --fail-at everything"},
        {"--fail-packet x", "unknown option or bad value: --fail-packet x"},
        {"--fail-packet 1048577", "unknown option or bad value: --fail-packet 1048577"},
        {"--reply-delay -1", "unknown option or bad value: --reply-delay -1"},
        {"--reply-delay -5", "unknown option or bad value: --reply-delay -5"},
        {"--reply-delay 2001", "unknown option or bad value: --reply-delay 2001"},
        {"--protocol 1 --bogus", "unknown option or bad value: --bogus"},
        {"update --protocol 1", "unknown option or bad value: update --protocol"},
    };
    for (const auto& c : cases)
    {
        DeviceOptions options;
        juce::String error;
        EXPECT_FALSE(parseDeviceCommandLine(words(c.arguments), options, {}, error)) << c.arguments;
        EXPECT_EQ(error, c.error) << c.arguments;
    }
}

TEST(DeviceOptions, ReadsEachValueUpToTheEndsOfItsRange)
{
    struct Case
    {
        const char* arguments;
        DeviceOptions expected;
    };
    // Columns: installed, protocol, packet size, deferred writing, fail step, fail packet, reply delay.
    const Case cases[] = {
        {"", {{1, 0}, 0, 256, false, "", -1, 0}},
        {"--installed-version 0.00 --protocol 1 --packet-size 16", {{0, 0}, 1, 16, false, "", -1, 0}},
        {"--installed-version 127.127 --packet-size 1024 --reply-delay 2000",
         {{127, 127}, 0, 1024, false, "", -1, 2000}},
        {"--installed-version 2.7 --deferred-writing --reply-delay 0", {{2, 7}, 0, 256, true, "", -1, 0}},
        {"--fail-at packet", {{1, 0}, 0, 256, false, "packet", 0, 0}}, // the first packet, unless told
        {"--fail-packet 1048576 --fail-at packet", {{1, 0}, 0, 256, false, "packet", 1 << 20, 0}},
        {"--fail-at identity", {{1, 0}, 0, 256, false, "identity", -1, 0}},
        {"--fail-packet 3", {{1, 0}, 0, 256, false, "", 3, 0}},
    };
    for (const auto& c : cases)
    {
        DeviceOptions options;
        juce::String error;
        ASSERT_TRUE(parseDeviceCommandLine(words(c.arguments), options, {}, error))
            << c.arguments << ": " << error;
        EXPECT_EQ(options.installed, c.expected.installed) << c.arguments;
        EXPECT_EQ(options.protocol, c.expected.protocol) << c.arguments;
        EXPECT_EQ(options.packetSize, c.expected.packetSize) << c.arguments;
        EXPECT_EQ(options.deferredWriting, c.expected.deferredWriting) << c.arguments;
        EXPECT_EQ(options.failStep, c.expected.failStep) << c.arguments;
        EXPECT_EQ(options.failPacket, c.expected.failPacket) << c.arguments;
        EXPECT_EQ(options.replyDelayMs, c.expected.replyDelayMs) << c.arguments;
    }
}

TEST(DeviceOptions, HandsTheProgramOnlyTheOptionsThatAreNotTheDevices)
{
    juce::StringArray flags;
    juce::StringArray values;
    OwnOptionReaders own;
    own.flag = [&](const juce::String& option)
    {
        flags.add(option);
        return option == "--own-flag";
    };
    own.value = [&](const juce::String& option, const juce::String& value)
    {
        values.add(option + "=" + value);
        return option == "--own-value";
    };

    DeviceOptions options;
    juce::String error;
    ASSERT_TRUE(parseDeviceCommandLine(words("--own-flag --protocol 1 --deferred-writing --own-value x "
                                             "--reply-delay 5 --own-value --protocol"),
                                       options, own, error))
        << error;
    EXPECT_EQ(options.protocol, 1);
    EXPECT_TRUE(options.deferredWriting);
    EXPECT_EQ(options.replyDelayMs, 5);
    // A value that looks like an option is the value of the option before it.
    EXPECT_EQ(values, juce::StringArray("--own-value=x", "--own-value=--protocol"));
    EXPECT_TRUE(flags.contains("--own-flag"));
    EXPECT_FALSE(flags.contains("--deferred-writing"));
}

TEST(DeviceOptions, UsageListsEveryOptionWithTheProgramsDefaults)
{
    DeviceOptions defaults;
    defaults.installed = {2, 5};
    defaults.replyDelayMs = 60;
    const auto usage = getDeviceOptionsUsage(defaults);
    for (const char* line :
         {"  --installed-version M.mm  version the device runs, for every block (default 2.05)\n",
          "  --protocol 0|1            the device's protocol code (default 0)\n",
          "  --packet-size N           bytes per packet the device asks for, 16..1024 "
          "(default 256)\n",
          "  --deferred-writing        ", "  --fail-at STEP            ",
          "                            identity, version, start or packet\n",
          "  --fail-packet N           with --fail-at packet: which packet, counted from 0 "
          "(default 0)\n",
          "                            check's identity answer, 0..2000 (default 60)\n"})
        EXPECT_TRUE(usage.contains(line)) << line << "\n" << usage;
    EXPECT_TRUE(getDeviceOptionsUsage(DeviceOptions()).contains("0..2000 (default 0)"));
}

// The start-up check makes the first identity and version request; the update the next ones.
TEST(DeviceOptions, RefusesTheUpdatesStepItIsToldTo)
{
    struct Case
    {
        const char* arguments;
        DeviceStep step;
        int index;
    };
    for (const auto& c :
         {Case{"--fail-at packet --fail-packet 1", DeviceStep::data, 1},
          Case{"--fail-at start", DeviceStep::start, 0}, Case{"--fail-at version", DeviceStep::version, 1},
          Case{"--fail-at identity", DeviceStep::identity, 1}})
    {
        DeviceOptions options;
        juce::String error;
        ASSERT_TRUE(parseDeviceCommandLine(words(c.arguments), options, {}, error)) << error;
        ServedUpdate update;
        update.identityRequests = 2;
        update.packetsPerBlock = {8, 8};
        DeviceBehaviour behaviour;
        applyDeviceOptions(options, update, behaviour);
        ASSERT_EQ(behaviour.faults.size(), 1u) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].step, c.step) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].index, c.index) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].kind, FaultKind::status) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].value, 8) << c.arguments;
    }
}

TEST(DeviceOptions, ReportsWritingAfterTheLastPacketOfEachInstalledBlock)
{
    DeviceOptions options;
    options.deferredWriting = true;
    options.protocol = 1;
    options.packetSize = 512;
    ServedUpdate update;
    update.packetsPerBlock = {4, 2, 6};
    update.writeReportsPerBlock = 3;
    update.writeReportIntervalMs = 25;
    DeviceBehaviour behaviour;
    applyDeviceOptions(options, update, behaviour);

    EXPECT_TRUE(behaviour.deferredWriting);
    EXPECT_EQ(behaviour.protocolCode, 1);
    EXPECT_EQ(behaviour.packetSize, 512u);
    EXPECT_EQ(behaviour.progressIntervalMs, 25);
    std::vector<int> indexes;
    for (const auto& progress : behaviour.writeProgress)
    {
        indexes.push_back(progress.packetIndex);
        ASSERT_EQ(progress.reports.size(), 3u);
        for (uint16_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(progress.reports[i].done, i + 1);
            EXPECT_EQ(progress.reports[i].total, 3);
        }
    }
    EXPECT_EQ(indexes, (std::vector<int>{3, 5, 11}));
    EXPECT_TRUE(behaviour.faults.empty());

    options.deferredWriting = false;
    DeviceBehaviour immediate;
    applyDeviceOptions(options, update, immediate);
    EXPECT_FALSE(immediate.deferredWriting);
    EXPECT_TRUE(immediate.writeProgress.empty());
}
} // namespace
