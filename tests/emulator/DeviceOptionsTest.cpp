// The device's options, which the demo and nel-device-emulator both take:
// their names, ranges and texts, and the knobs they set.

#include "emulator/DeviceOptions.h"

#include "ToolCommandLine.h"

#include <gtest/gtest.h>

namespace
{
// Splits at spaces alone: with no quote characters given, a value that contains a space cannot be
// written this way. Dropping empty tokens keeps doubled spaces from turning into empty arguments,
// and an empty text gives an empty list.
juce::StringArray words(const char* text)
{
    auto list = juce::StringArray::fromTokens(text, " ", "");
    list.removeEmptyStrings();
    return list;
}

/** The device's options on a command line of their own; true when it was read. */
bool parseDeviceOptions(const juce::StringArray& arguments, DeviceOptions& options, juce::String& error)
{
    // A new parser for each call, so nothing read from one command line carries over to the next.
    // Its name, device, is what the refusal test expects to find in the help hint.
    CLI::App app{"", "device"};
    prepareToolCommandLine(app);
    addDeviceOptions(app, options);
    const auto outcome = parseToolCommandLine(app, arguments);
    error = outcome.error;
    return outcome.kind == CommandLineOutcome::Kind::run;
}

// Takes its values in the order of the columns named in ReadsEachValueUpToTheEndsOfItsRange. Only
// these seven fields are set; the rest keep the defaults of DeviceOptions, and that test does not
// compare them.
DeviceOptions makeOptions(SoftwareVersion installed, int protocol, int packetSize, bool deferredWriting,
                          const char* failStep, int failPacket, int replyDelayMs)
{
    DeviceOptions options;
    options.installed = installed;
    options.protocol = protocol;
    options.packetSize = packetSize;
    options.deferredWriting = deferredWriting;
    options.failStep = failStep;
    options.failPacket = failPacket;
    options.replyDelayMs = replyDelayMs;
    return options;
}

TEST(DeviceOptions, RefusesAValueOutOfRangeOrAnUnknownOptionNamingBoth)
{
    // Columns: the arguments, then what the one-line error must name.
    struct Case
    {
        const char* arguments;
        const char* option;
        const char* value;
    };
    // Many numeric rows sit just past the end of a range: 15 and 1025 around 16..1024, 2001 past
    // 2000, and 1048577, one more than 1 << 20. The packet size 99999999999 does not fit in 32
    // bits, so it also covers a number too large to convert. Other rows give a word that names no
    // step, an unknown option, a missing value or a stray argument.
    const Case cases[] = {
        {"--protocol 2", "--protocol", "2"},
        {"--protocol", "--protocol", ""},
        {"--packet-size 8", "--packet-size", "8"},
        {"--packet-size 15", "--packet-size", "15"},
        {"--packet-size 1025", "--packet-size", "1025"},
        {"--packet-size 2048", "--packet-size", "2048"},
        {"--packet-size 99999999999", "--packet-size", "99999999999"},
        {"--installed-version 1", "--installed-version", "1"},
        {"--installed-version a.b", "--installed-version", "a.b"},
        {"--installed-version 1.128", "--installed-version", "1.128"},
        {"--installed-version 128.0", "--installed-version", "128.0"},
        {"--fail-at nowhere", "--fail-at", "nowhere"},
        {"--fail-at everything", "--fail-at", "everything"},
        {"--fail-packet x", "--fail-packet", "x"},
        {"--fail-status 0", "--fail-status", "0"},
        {"--fail-status 128", "--fail-status", "128"},
        {"--fail-text \x01", "--fail-text", "\x01"},
        {"--fail-packet 1048577", "--fail-packet", "1048577"},
        {"--reply-delay -1", "--reply-delay", "-1"},
        {"--reply-delay -5", "--reply-delay", "-5"},
        {"--reply-delay 2001", "--reply-delay", "2001"},
        {"--protocol 1 --bogus", "--bogus", ""},
        {"update --protocol 1", "update", ""},
        {"--timing-clock 0", "--timing-clock", "0"},
        {"--timing-clock 301", "--timing-clock", "301"},
        {"--late-reply-ms 60001", "--late-reply-ms", "60001"},
        {"--restarts-after-update -1", "--restarts-after-update", "-1"},
        {"--restarts-after-update 120001", "--restarts-after-update", "120001"},
        {"--realtime-in-reply somewhere", "--realtime-in-reply", "somewhere"},
        {"--late-reply packet:x", "--late-reply", "packet:x"},
        {"--reply-twice packet:1048577", "--reply-twice", "packet:1048577"},
        {"--note-at", "--note-at", ""},
    };
    for (const auto& c : cases)
    {
        // Declared inside the loop so that neither an option nor an error text left by an earlier
        // row can satisfy this one.
        DeviceOptions options;
        juce::String error;
        EXPECT_FALSE(parseDeviceOptions(words(c.arguments), options, error)) << c.arguments;
        EXPECT_TRUE(error.contains(c.option)) << c.arguments << ": " << error;
        EXPECT_TRUE(error.contains(c.value)) << c.arguments << ": " << error;
        EXPECT_TRUE(error.endsWith("(see device --help)\n")) << c.arguments << ": " << error;
        // trimEnd takes off the closing newline that the check above demands, so a newline still
        // found here means the message runs over several lines.
        EXPECT_EQ(error.trimEnd().indexOfChar('\n'), -1) << "one line: " << error;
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
        {"", makeOptions({1, 0}, 0, 256, false, "", -1, 0)},
        {"--installed-version 0.00 --protocol 1 --packet-size 16",
         makeOptions({0, 0}, 1, 16, false, "", -1, 0)},
        {"--installed-version 127.127 --packet-size 1024 --reply-delay 2000",
         makeOptions({127, 127}, 0, 1024, false, "", -1, 2000)},
        {"--installed-version 2.7 --deferred-writing --reply-delay 0",
         makeOptions({2, 7}, 0, 256, true, "", -1, 0)},
        {"--fail-at packet",
         makeOptions({1, 0}, 0, 256, false, "packet", 0, 0)}, // the first packet, unless told
        {"--fail-packet 1048576 --fail-at packet", makeOptions({1, 0}, 0, 256, false, "packet", 1 << 20, 0)},
        {"--fail-at packet --fail-packet 7", makeOptions({1, 0}, 0, 256, false, "packet", 7, 0)},
        {"--fail-at identity", makeOptions({1, 0}, 0, 256, false, "identity", -1, 0)},
        {"--fail-packet 3", makeOptions({1, 0}, 0, 256, false, "", 3, 0)},
        {"--protocol=1 --packet-size=512 --fail-at=start",
         makeOptions({1, 0}, 1, 512, false, "start", -1, 0)},
    };
    for (const auto& c : cases)
    {
        DeviceOptions options;
        juce::String error;
        ASSERT_TRUE(parseDeviceOptions(words(c.arguments), options, error)) << c.arguments << ": " << error;
        EXPECT_EQ(options.installed, c.expected.installed) << c.arguments;
        EXPECT_EQ(options.protocol, c.expected.protocol) << c.arguments;
        EXPECT_EQ(options.packetSize, c.expected.packetSize) << c.arguments;
        EXPECT_EQ(options.deferredWriting, c.expected.deferredWriting) << c.arguments;
        EXPECT_EQ(options.failStep, c.expected.failStep) << c.arguments;
        EXPECT_EQ(options.failPacket, c.expected.failPacket) << c.arguments;
        EXPECT_EQ(options.replyDelayMs, c.expected.replyDelayMs) << c.arguments;
    }
}

// The device's options and the program's own share one parser and are mixed on one command line,
// so a clash of names or a value taken by the wrong option would show here.
TEST(DeviceOptions, LiveBesideTheProgramsOwnOptions)
{
    DeviceOptions options;
    std::string ownValue;
    bool ownFlag = false;
    CLI::App app{"", "program"};
    prepareToolCommandLine(app);
    addDeviceOptions(app, options);
    app.add_flag("--own-flag", ownFlag);
    app.add_option("--own-value", ownValue);

    const auto outcome = parseToolCommandLine(
        app, words("--own-flag --protocol 1 --deferred-writing --reply-delay 5 --own-value=--protocol"));
    ASSERT_EQ(outcome.kind, CommandLineOutcome::Kind::run) << outcome.error;
    EXPECT_EQ(options.protocol, 1);
    EXPECT_TRUE(options.deferredWriting);
    EXPECT_EQ(options.replyDelayMs, 5);
    EXPECT_TRUE(ownFlag);
    // Joined with =, a value that looks like an option is the option's value.
    EXPECT_EQ(ownValue, "--protocol");
}

TEST(DeviceOptions, UsageListsEveryOptionWithTheProgramsDefaults)
{
    // Set before addDeviceOptions, since the help must show the values this object holds at that
    // point: {2, 5} as 2.05, with a two-digit minor number, and a delay of 60 in place of the
    // usual 0.
    DeviceOptions defaults;
    defaults.installed = {2, 5};
    defaults.replyDelayMs = 60;
    CLI::App app{"", "program"};
    prepareToolCommandLine(app);
    addDeviceOptions(app, defaults);
    const juce::String usage(app.help());
    // Each entry is sought as a fragment anywhere in the text, so neither the order of the options
    // nor the column layout is checked. If the help wrapped a description inside one of these
    // fragments, that entry would no longer match.
    for (const char* line : {"--installed-version M.mm",
                             "version the device runs, for every block (default 2.05)",
                             "--protocol 0|1",
                             "the device's protocol code (default 0)",
                             "--packet-size N",
                             "bytes per packet the device asks for, 16..1024 (default 256)",
                             "--deferred-writing",
                             "--fail-at STEP",
                             "identity, version, start or packet",
                             "--fail-packet N",
                             "with --fail-at packet: which packet, counted from 0 (default 0)",
                             "check's identity answer, 0..2000 (default 60)",
                             "--timing-clock BPM",
                             "--active-sensing",
                             "every 300 ms",
                             "--realtime-in-reply STEP[:N]",
                             "--note-at STEP[:N]",
                             "--controller-at STEP[:N]",
                             "--late-reply STEP[:N]",
                             "--late-reply-ms MS",
                             "(default 5100)",
                             "--reply-twice STEP[:N]",
                             "--version"})
        EXPECT_TRUE(usage.contains(line)) << line << "\n" << usage;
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
    // Indexes count the requests of each step from 0. The start-up check uses up identity and
    // version request 0, so the update's first ones have index 1, while start and packet counts
    // begin at 0 with the update itself. --fail-packet 1 therefore stays 1. The step called packet
    // on the command line is DeviceStep::data.
    for (const auto& c :
         {Case{"--fail-at packet --fail-packet 1", DeviceStep::data, 1},
          Case{"--fail-at start", DeviceStep::start, 0}, Case{"--fail-at version", DeviceStep::version, 1},
          Case{"--fail-at identity", DeviceStep::identity, 1}})
    {
        DeviceOptions options;
        juce::String error;
        ASSERT_TRUE(parseDeviceOptions(words(c.arguments), options, error)) << error;
        ServedUpdate update;
        update.identityRequests = 2;
        update.packetsPerBlock = {8, 8};
        DeviceBehaviour behaviour;
        applyDeviceOptions(options, update, behaviour);
        ASSERT_EQ(behaviour.faults.size(), 1u) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].step, c.step) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].index, c.index) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].kind, FaultKind::status) << c.arguments;
        // With no --fail-status given, the refusal carries status 8.
        EXPECT_EQ(behaviour.faults[0].value, 8) << c.arguments;
    }
}

// A status of 64 or more carries the device's own text; below it the text is not sent.
TEST(DeviceOptions, RefusesWithTheStatusAndTextItIsGiven)
{
    struct Case
    {
        // A list here instead of a text for words(), which would split the value "a b" into two
        // arguments.
        juce::StringArray arguments;
        int status;
        std::string text;
    };
    // Long enough to show that applyDeviceOptions hands a text of 300 characters on uncut.
    const std::string longText(300, 'W');
    // 6 and 64 lie on either side of the limit: with 6 a given text is left out of the fault, with
    // 64 it is kept. 127 is the highest status accepted, as 128 is refused in the first test.
    for (const auto& c :
         {Case{{"--fail-at", "start", "--fail-status", "6"}, 6, ""},
          Case{{"--fail-at", "start", "--fail-status", "6", "--fail-text", "unsent"}, 6, ""},
          Case{{"--fail-at", "packet", "--fail-status", "64", "--fail-text", longText}, 64, longText},
          Case{{"--fail-at", "packet", "--fail-status=127", "--fail-text=a b"}, 127, "a b"}})
    {
        DeviceOptions options;
        juce::String error;
        ASSERT_TRUE(parseDeviceOptions(c.arguments, options, error)) << error;
        DeviceBehaviour behaviour;
        applyDeviceOptions(options, ServedUpdate{}, behaviour);
        ASSERT_EQ(behaviour.faults.size(), 1u) << c.arguments.joinIntoString(" ");
        EXPECT_EQ(behaviour.faults[0].value, c.status) << c.arguments.joinIntoString(" ");
        EXPECT_EQ(behaviour.faults[0].text, c.text) << c.arguments.joinIntoString(" ");
    }
}

TEST(DeviceOptions, ReportsWritingAfterTheLastPacketOfEachInstalledBlock)
{
    DeviceOptions options;
    options.deferredWriting = true;
    options.protocol = 1;
    options.packetSize = 512;
    ServedUpdate update;
    // Packets are numbered through the whole update, so the last index of each block is the
    // running total less one: 4 - 1 = 3, 4 + 2 - 1 = 5 and 4 + 2 + 6 - 1 = 11.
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
        // ASSERT, because the loop below indexes three reports and must not run past a shorter
        // list. The reports then count 1, 2 and 3 of 3.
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
    // A fresh behaviour, because progress entries left from the first call would hide whether the
    // second call added any.
    DeviceBehaviour immediate;
    applyDeviceOptions(options, update, immediate);
    EXPECT_FALSE(immediate.deferredWriting);
    EXPECT_TRUE(immediate.writeProgress.empty());
}
} // namespace

TEST(DeviceOptions, AddTheTrafficOfARunningInstrument)
{
    struct Case
    {
        const char* arguments;
        DeviceStep step;
        int index;
        FaultKind kind;
        int value;
    };
    for (const auto& c : {
             // Without :N the index stays -1, naming no single occurrence. With :N it counts the
             // update's own requests, so identity:0 becomes 1 and version:1 becomes 2, past the
             // request of the start-up check, while start:0 and packet:3 are unchanged. The value
             // depends on the kind: 2 for notesBefore, the delay in ms for lateReply, which is
             // 5100 unless --late-reply-ms is given, and -1 for the others.
             Case{"--realtime-in-reply packet", DeviceStep::data, -1, FaultKind::realTimeInside, -1},
             Case{"--realtime-in-reply=identity:0", DeviceStep::identity, 1, FaultKind::realTimeInside, -1},
             Case{"--note-at version", DeviceStep::version, -1, FaultKind::notesBefore, 2},
             Case{"--controller-at packet:3", DeviceStep::data, 3, FaultKind::messageBefore, -1},
             Case{"--late-reply start:0", DeviceStep::start, 0, FaultKind::lateReply, 5100},
             Case{"--late-reply version:1 --late-reply-ms 40", DeviceStep::version, 2, FaultKind::lateReply,
                  40},
             Case{"--reply-twice packet:2", DeviceStep::data, 2, FaultKind::replyTwice, -1},
         })
    {
        DeviceOptions options;
        juce::String error;
        ASSERT_TRUE(parseDeviceOptions(words(c.arguments), options, error)) << c.arguments << ": " << error;
        DeviceBehaviour behaviour;
        applyDeviceOptions(options, {}, behaviour);
        ASSERT_EQ(behaviour.faults.size(), 1u) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].step, c.step) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].index, c.index) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].kind, c.kind) << c.arguments;
        EXPECT_EQ(behaviour.faults[0].value, c.value) << c.arguments;
    }

    DeviceOptions options;
    juce::String error;
    ASSERT_TRUE(
        parseDeviceOptions(words("--timing-clock 120 --active-sensing --reply-twice start --reply-twice "
                                 "packet:1"),
                           options, error))
        << error;
    DeviceBehaviour behaviour;
    applyDeviceOptions(options, {}, behaviour);
    // MIDI clock runs at 24 beats per quarter note, so 120 BPM gives 60000 / 2880, about 20.83 ms.
    // The tolerance allows for rounding in the division.
    EXPECT_NEAR(behaviour.timingClockIntervalMs, 60000.0 / (24 * 120), 1e-9);
    EXPECT_TRUE(behaviour.activeSensing);
    // Only the two --reply-twice options become faults; the clock and active sensing are set as
    // fields of the behaviour.
    EXPECT_EQ(behaviour.faults.size(), 2u) << "each option may be given more than once";

    // With nothing asked for, an interval of 0 stands for no clock at all.
    DeviceBehaviour quiet;
    applyDeviceOptions(DeviceOptions{}, {}, quiet);
    EXPECT_EQ(quiet.timingClockIntervalMs, 0.0);
    EXPECT_FALSE(quiet.activeSensing);
}

TEST(DeviceOptions, SetWhatTheDeviceDoesOnceTheUpdateItServesHasEnded)
{
    DeviceOptions options;
    juce::String error;
    ASSERT_TRUE(parseDeviceOptions(
        words("--keeps-old-version --restarts-after-update 3000 --silent-after-update"), options, error))
        << error;
    ServedUpdate update;
    // The block with 0 packets sits between the others to show that it adds nothing to the total:
    // 4 + 0 + 2.
    update.packetsPerBlock = {4, 0, 2};
    DeviceBehaviour behaviour;
    applyDeviceOptions(options, update, behaviour);

    // Its update ends with the last of the six packets the update sends.
    EXPECT_EQ(behaviour.packetsOfTheUpdate, 6);
    EXPECT_TRUE(behaviour.keepsOldVersion);
    EXPECT_EQ(behaviour.restartAfterUpdateMs, 3000);
    EXPECT_TRUE(behaviour.silentAfterUpdate);

    // The same update with default options. Here -1 means that no restart was asked for; the
    // command line refuses that value, so it cannot be mixed up with a given delay.
    DeviceBehaviour plain;
    applyDeviceOptions(DeviceOptions{}, update, plain);
    EXPECT_FALSE(plain.keepsOldVersion);
    EXPECT_EQ(plain.restartAfterUpdateMs, -1);
    EXPECT_FALSE(plain.silentAfterUpdate);
}
