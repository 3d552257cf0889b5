// Several devices alike on one machine: each listed by its key, one chosen
// by --device, all updated at once by install --all.

#include "DeviceState.h"
#include "NelUpdateRun.h"
#include "TestSystemFile.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace
{
// Turns device memory into a vector, so that it compares directly with data() and a mismatch
// prints its bytes. The braces select the range constructor, because pointers cannot become
// uint8_t elements.
std::vector<uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* begin = static_cast<const uint8_t*>(block.getData());
    return {begin, begin + block.getSize()};
}

// In port order: keys[i] belongs to the device whose ports have index i + 1. The list matches the
// three devices that run() asks for, so a test with another rack size needs a list of its own.
const juce::StringArray keys{"emu1", "emu2", "emu3"};

// Gives each test a freshly written system file and the folder it lies in, which is also where the
// emulated run takes place. The tests start the program through run() and then judge it by its
// exit code, its output and what the emulated devices hold.
class RackInstallTest : public testing::Test
{
protected:
    // Puts the system file and a rack of three in front of the test's own device options. The
    // shell suffix lets a test control the running process, as the Ctrl-C tests do.
    NelUpdateRun run(const juce::StringArray& deviceOptions, const juce::StringArray& arguments,
                     const juce::String& shellSuffix = {})
    {
        juce::StringArray options{"--system-file", file.getFullPathName(), "--rack", "3"};
        options.addArray(deviceOptions);
        return runNelUpdateEmulated(folder, options, arguments, shellSuffix);
    }

    // With --json the events go to standard output and the children's trace to standard error.
    // Tests of the plain output pass their own arguments, since there the trace is on standard
    // output instead.
    juce::StringArray allArguments() const
    {
        return {"install", file.getFullPathName(), "--all", "--yes", "--json"};
    }

    // What a fully updated device must hold: 1024 + 512 = 1536 bytes. Joining the blocks without a
    // gap is right only because the second starts at 1024, where the first ends; blocks placed
    // otherwise would need padding here.
    std::vector<uint8_t> data() const
    {
        std::vector<uint8_t> bytes;
        for (const auto& block : blocks)
            bytes.insert(bytes.end(), block.data.begin(), block.data.end());
        return bytes;
    }

    // Two blocks of 1024 and 512 bytes at version 1.02; the devices run 1.00.
    std::vector<SystemFileBlock> blocks{testBlock(patternData(1024, 1), 0, 1),
                                        testBlock(patternData(512, 2), 1024, 2)};
    // Members are initialised in the order they are declared, so blocks must stay above file,
    // which is written from them, and file above folder, which is taken from its path.
    juce::File file = writeSystemFile(blocks, "update.nlb");
    juce::File folder = file.getParentDirectory();
};

// Each device's events, in the order they came, by their "device" field.
std::map<juce::String, std::vector<juce::var>> eventsByDevice(const NelUpdateRun& result)
{
    std::map<juce::String, std::vector<juce::var>> byDevice;
    // The summary speaks for the whole run and not for one device, so it stays out; the tests rely
    // on the map having exactly one entry per device.
    for (const auto& line : result.jsonLines())
        if (line["event"].toString() != "summary")
            byDevice[line["device"].toString()].push_back(line);
    return byDevice;
}

// Flattens the summary to "key outcome exitCode" entries, such as "emu1 installed 0, emu2
// updateFailed 1", so that one comparison covers order, outcome and exit code. Without a device
// array the text is empty, which is also what a run without a summary would give.
juce::String summaryText(const juce::var& summary)
{
    juce::StringArray entries;
    if (const auto* devices = summary["devices"].getArray())
        for (const auto& device : *devices)
            entries.add(device["device"].toString() + " " + device["outcome"].toString() + " " +
                        device["exitCode"].toString());
    return entries.joinIntoString(", ");
}
} // namespace

TEST_F(RackInstallTest, PortsListsEachDeviceWithItsKeyInputAndOutput)
{
    const auto json = run({}, {"ports", "--json"});

    ASSERT_EQ(json.exitCode, 0) << json.standardError;
    const auto devices = json.jsonEvent("ports")["devices"];
    // Stops here on a wrong count, because the loop below indexes three entries.
    ASSERT_EQ(devices.size(), 3);
    juce::StringArray identifiers;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(devices[i]["key"].toString(), keys[i]);
        for (const auto* side : {"input", "output"})
        {
            EXPECT_EQ(static_cast<int>(devices[i][side]["index"]), i + 1);
            EXPECT_EQ(devices[i][side]["name"].toString(), "NEL 2ch Audio Device");
        }
        // The devices share one port name, so the identifier has to tell them apart: it is equal
        // for the two sides of a device and, by the count of distinct ones below, different
        // between devices.
        EXPECT_EQ(devices[i]["input"]["identifier"], devices[i]["output"]["identifier"]);
        identifiers.addIfNotAlreadyThere(devices[i]["input"]["identifier"].toString());
    }
    EXPECT_EQ(identifiers.size(), 3) << "each device has identifiers of its own";

    const auto text = run({}, {"ports"});
    EXPECT_THAT(text.standardOutput.toStdString(),
                HasSubstr("    emu2\n        input   2  NEL 2ch Audio Device  ("));
    // Listing the ports must not send anything to a device.
    EXPECT_FALSE(json.rackDeviceReceived("emu1"));
}

TEST_F(RackInstallTest, DeviceKeyUpdatesThatDeviceAloneAndItsLogNamesIt)
{
    const auto result = run({}, {"install", file.getFullPathName(), "--device", "emu3", "--yes", "--json"});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // The key has to select both sides: emu3 is the third device, so input and output are both 3.
    EXPECT_EQ(static_cast<int>(result.jsonEvent("check")["input"]["index"]), 3);
    EXPECT_EQ(static_cast<int>(result.jsonEvent("check")["output"]["index"]), 3);
    EXPECT_EQ(bytesOf(result.rackMemory("emu3")), data());
    // Stricter than comparing memory: the other devices must not even have been asked for their
    // version.
    EXPECT_FALSE(result.rackDeviceReceived("emu1"));
    EXPECT_FALSE(result.rackDeviceReceived("emu2"));
    EXPECT_THAT(result.log.toStdString(), HasSubstr("Device: emu3\n"));
}

TEST_F(RackInstallTest, AnUnknownDeviceKeyIsNoDevicePort)
{
    for (const auto* command : {"check", "install"})
    {
        // Only install gets --yes, added below. Both commands must end at the check with E01 and
        // exit code 11, without falling back to one of the three devices that are there.
        juce::StringArray arguments{command, file.getFullPathName(), "--device", "emu9", "--json"};
        if (juce::String(command) == "install")
            arguments.add("--yes");
        const auto result = run({}, arguments);

        EXPECT_EQ(result.exitCode, 11) << command;
        EXPECT_EQ(result.jsonEvent("check")["verdict"].toString(), "E01");
        for (const auto& key : keys)
            EXPECT_FALSE(result.rackDeviceReceived(key)) << key;
    }
}

TEST_F(RackInstallTest, AllPassesEachChildsLinesOnAndADeviceRefusingAPacketStopsOnlyItself)
{
    const auto result = run({"--faulty", "2", "--fail-at", "packet", "--fail-packet", "2"}, allArguments());

    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    const auto lines = result.jsonLines();
    // Guards the back() below, which is undefined on an empty vector. The summary has to be the
    // very last line, after the children's events.
    ASSERT_FALSE(lines.empty());
    const auto summary = lines.back();
    EXPECT_EQ(summary["event"].toString(), "summary");
    EXPECT_EQ(summaryText(summary), "emu1 installed 0, emu2 updateFailed 1, emu3 installed 0");
    EXPECT_EQ(static_cast<int>(summary["exitCode"]), 1);

    // Every child's run whole, from its check to its result, each line with its device.
    const auto byDevice = eventsByDevice(result);
    // Must hold before the at() calls below, which throw for a key that is not there.
    ASSERT_EQ(byDevice.size(), 3u) << result.standardOutput;
    for (const auto& key : keys)
    {
        SCOPED_TRACE(key);
        const auto& events = byDevice.at(key);
        EXPECT_EQ(events.front()["event"].toString(), "check");
        EXPECT_EQ(events.back()["event"].toString(), "result");
        EXPECT_EQ(events.front()["device"].toString(), key);
    }
    EXPECT_EQ(byDevice.at("emu2").back()["text"].toString(), "Failed to update!");

    EXPECT_EQ(bytesOf(result.rackMemory("emu1")), data());
    EXPECT_EQ(bytesOf(result.rackMemory("emu3")), data());
    // The refused device holds its first two packets and nothing after them.
    const auto refused = bytesOf(result.rackMemory("emu2"));
    // std::equal gets no end for its second range, so the sizes are settled first. The memory has
    // its full 1536 bytes even after a refusal, with 0xFF where nothing was written.
    ASSERT_EQ(refused.size(), data().size());
    // Two packets make 512 bytes, half of the first block, so the refusal comes in the middle of a
    // block.
    EXPECT_TRUE(std::equal(refused.begin(), refused.begin() + 512, data().begin()));
    EXPECT_TRUE(std::all_of(refused.begin() + 512, refused.end(), [](uint8_t byte) { return byte == 0xFF; }));

    // The trace of each child, on standard error behind its key.
    EXPECT_THAT(result.standardError.toStdString(), HasSubstr("emu2: [File] update.nlb\n"));
}

TEST_F(RackInstallTest, AllNamesTheOneDeviceOfFourThatKeptItsOldVersion)
{
    // Calls the runner directly because run() fixes the rack at three devices.
    const auto result = runNelUpdateEmulated(
        folder,
        {"--system-file", file.getFullPathName(), "--rack", "4", "--faulty", "3", "--keeps-old-version"},
        allArguments());

    EXPECT_EQ(result.exitCode, 6) << result.standardError;
    const auto summary = result.jsonEvent("summary");
    EXPECT_EQ(summaryText(summary), "emu1 installed 0, emu2 installed 0, emu3 notTaken 6, emu4 installed 0");
    // The counts add up to the rack: 3 verified and 1 not taken make 4. A device that kept its old
    // version is counted apart from the failed ones.
    const auto counts = summary["counts"];
    EXPECT_EQ(static_cast<int>(counts["verified"]), 3);
    EXPECT_EQ(static_cast<int>(counts["notTaken"]), 1);
    EXPECT_EQ(static_cast<int>(counts["unverified"]), 0);
    EXPECT_EQ(static_cast<int>(counts["failed"]), 0);

    // Each child's result keeps its device and says what the device reported.
    const auto byDevice = eventsByDevice(result);
    for (const juce::String key : {"emu1", "emu2", "emu3", "emu4"})
    {
        SCOPED_TRACE(key);
        const auto end = byDevice.at(key).back();
        ASSERT_EQ(end["event"].toString(), "result");
        EXPECT_EQ(end["device"].toString(), key);
        // Null if the field is no array, hence the check before it is used. The pointer leads into
        // the event's own data, which end keeps alive.
        const auto* verified = end["verified"].getArray();
        ASSERT_NE(verified, nullptr);
        ASSERT_EQ(verified->size(), 2);
        // Only emu3 still reports 1.00, though its memory comparison below succeeds: the version
        // read back decides the outcome, not the bytes sent.
        EXPECT_EQ((*verified)[0]["version"].toString(), key == "emu3" ? "1.00" : "1.02");
    }
    EXPECT_EQ(byDevice.at("emu3").back()["text"].toString(), "Failed to update! MAIN still runs 1.00.");
    // It took every packet: only asking it again showed the failure.
    EXPECT_EQ(bytesOf(result.rackMemory("emu3")), data());
}

// The first device's check is slow (its version answer 250 ms late): the next
// device is not asked before that check is over, and the updates still overlap.
TEST_F(RackInstallTest, AllStartsEachChildOnceTheOneBeforeHasCheckedItsDevice)
{
    const auto result =
        run({"--faulty", "1", "--late-reply", "version", "--late-reply-ms", "250"}, allArguments());

    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const auto lines = result.jsonLines();
    // emplace leaves an existing entry alone, so both maps keep the lowest line number for a
    // device. The test then needs emu1's check to come before any line of emu2, whatever event
    // that line holds, and likewise for emu2 and emu3.
    std::map<juce::String, size_t> firstLine, checkLine;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto key = lines[i]["device"].toString();
        firstLine.emplace(key, i);
        if (lines[i]["event"].toString() == "check")
            checkLine.emplace(key, i);
    }
    ASSERT_EQ(checkLine.size(), 3u) << result.standardOutput;
    EXPECT_LT(checkLine.at("emu1"), firstLine.at("emu2")) << result.standardOutput;
    EXPECT_LT(checkLine.at("emu2"), firstLine.at("emu3")) << result.standardOutput;
    for (const auto& key : keys)
        EXPECT_EQ(bytesOf(result.rackMemory(key)), data()) << key;
}

TEST_F(RackInstallTest, AllEndsWithZeroOnlyWhenEveryDeviceHasTheVersion)
{
    struct Case
    {
        const char* name;
        juce::StringArray deviceOptions;
        int exitCode;
        const char* summary;
    };
    // A device that already has the version reports 3 itself, yet the run ends with 0. One device
    // without an answer makes the run end with that device's 15, while the other two are still
    // installed.
    const Case cases[] = {
        {"every device installs", {}, 0, "emu1 installed 0, emu2 installed 0, emu3 installed 0"},
        {"every device has it",
         {"--installed-version", "1.02"},
         0,
         "emu1 alreadyInstalled 3, emu2 alreadyInstalled 3, emu3 alreadyInstalled 3"},
        {"one device does not answer its check",
         {"--faulty", "3", "--check-unanswered", "identity"},
         15,
         "emu1 installed 0, emu2 installed 0, emu3 E05 15"},
        {"no device", {"--port-name", "Other Port"}, 11, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = run(c.deviceOptions, allArguments());

        EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
        const auto summary = result.jsonEvent("summary");
        EXPECT_EQ(summaryText(summary), c.summary);
        // Also tells an empty device list from a missing summary: both give an empty text above,
        // but a missing summary would read as exit code 0 here and not as 11.
        EXPECT_EQ(static_cast<int>(summary["exitCode"]), c.exitCode);
    }
}

TEST_F(RackInstallTest, PlainAllShowsEachDevicesProgressAndATable)
{
    const auto result = run({"--faulty", "2", "--fail-at", "packet", "--fail-packet", "2"},
                            {"install", file.getFullPathName(), "--all", "--yes"});

    EXPECT_EQ(result.exitCode, 1);
    const auto shown = result.standardError.toStdString();
    EXPECT_THAT(shown, HasSubstr("emu1: TESTDEVICE 1.00 -> 1.02: an update is offered.\n"));
    EXPECT_THAT(shown, HasSubstr("emu3: progress 100%  2.0 KiB / 2.0 KiB\n"));
    // A failed device's row is followed by why and where its log is; the others' by nothing.
    EXPECT_THAT(shown, testing::ContainsRegex(
                           "device  outcome           exit  text\n"
                           "emu1    installed            0  The update has been completed successfully!\n"
                           "emu2    updateFailed         1  Failed to update!\n"
                           "        Reason: Rx Status Error : Hardware Error\n"
                           "        Log: /[^\n]*/NelSystemUpdater/logs/[^\n]*\\.log\n"
                           "emu3    installed            0  The update has been completed successfully!\n"
                           "2 verified, 0 not taken, 0 not verified, 0 already installed, 1 failed\n"
                           "exit code 1\n"));
    // Cuts the path out between its label and the end of the line. Without the label it would be
    // empty, and the check of the log's content would fail.
    const auto logPath = juce::String(shown)
                             .fromFirstOccurrenceOf("        Log: ", false, false)
                             .upToFirstOccurrenceOf("\n", false, false);
    EXPECT_THAT(juce::File(logPath).loadFileAsString().toStdString(),
                HasSubstr("Update message: Rx Status Error : Hardware Error"))
        << "the log named is the failed device's own";

    // Standard output is the children's trace, each line behind its device's key.
    auto traced = juce::StringArray::fromLines(result.standardOutput.trimEnd());
    // An empty trace would pass the loop below without a single check.
    ASSERT_FALSE(traced.isEmpty());
    for (const auto& line : traced)
        EXPECT_TRUE(line.startsWith("emu1: ") || line.startsWith("emu2: ") || line.startsWith("emu3: "))
            << line;
}

TEST_F(RackInstallTest, CtrlCIsRefusedWhileAnyDeviceUpdates)
{
    // The suffix runs the program in the background and polls its output up to 500 times, 0.02 s
    // apart, so for about 10 s, until a percentage starts with 1 to 9. Only then is an update
    // surely under way when the signal is sent. The reply delay keeps the update going long enough
    // for that, and wait hands on the program's exit code.
    const auto result = run({"--reply-delay", "40"}, allArguments(),
                            "</dev/null & pid=$!; for i in $(seq 500); do "
                            "grep -q '\"percent\": [1-9]' stdout.txt 2>/dev/null && break; sleep 0.02; done; "
                            "kill -INT $pid; wait $pid");

    // The signal changes nothing about the outcome: the run ends normally and, as checked below,
    // all three devices hold the complete data.
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_THAT(result.standardError.toStdString(),
                HasSubstr("an interrupted update can leave the device unusable"));
    for (const auto& key : keys)
        EXPECT_EQ(bytesOf(result.rackMemory(key)), data()) << key;
}

TEST_F(RackInstallTest, CtrlCBeforeAnyUpdateEndsTheRunAndItsChildren)
{
    // The checks wait for version answers that never come; Ctrl-C comes meanwhile.
    const auto portId = "rack-test-" + juce::String(juce::Random::getSystemRandom().nextInt64());
    // The random port id lets pgrep find this run's children and not those of a test running
    // beside it. The exit code is saved before the sleep, which would overwrite $?, and the half
    // second gives the children time to end. A child that is left replaces the code with 99.
    const auto result =
        run({"--port-id", portId, "--check-unanswered", "version"}, allArguments(),
            "</dev/null & pid=$!; for i in $(seq 500); do "
            "grep -q 'Software Version' stderr.txt && break; sleep 0.02; done; "
            "kill -INT $pid; wait $pid; code=$?; sleep 0.5; "
            // Children's own command lines: this shell's has the words quoted, and the pattern's bracket.
            "pgrep -f -- '-port-id[ ]" +
                portId + " ' >/dev/null && exit 99; exit $code");

    // 130 is the shell convention for an end by SIGINT: 128 + 2.
    EXPECT_EQ(result.exitCode, 130) << "99: a child is still running\n" << result.standardError;
    EXPECT_THAT(result.standardError.toStdString(), testing::Not(HasSubstr("cannot be interrupted")));
    EXPECT_EQ(result.jsonEvent("summary"), juce::var());
}

TEST_F(RackInstallTest, AllWithOneDeviceIsAUsageError)
{
    const auto result = run({}, {"install", "--all", "--device", "emu1", "--yes"});

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.standardError.toStdString(), HasSubstr("(see nelupdate --help)"));
}

// A station's devices keep what they installed from one run to the next: the
// second run finds the new version on the devices that took the update, and
// the refused device, which took none, is offered the update again.
TEST_F(RackInstallTest, StateKeepsEachDevicesVersionsForTheNextRun)
{
    const auto state = folder.getChildFile("station.state");
    // The state path is only a base: each device has a file of its own beside it, such as
    // station.state-emu2. The same options serve all three runs, so emu2 refuses its packet again
    // in the second one.
    const juce::StringArray options{"--state", state.getFullPathName(), "--faulty", "2", "--fail-at",
                                    "packet",  "--fail-packet",         "1"};

    const auto first = run(options, allArguments());
    EXPECT_EQ(summaryText(first.jsonLines().back()),
              "emu1 installed 0, emu2 updateFailed 1, emu3 installed 0")
        << first.standardError;
    EXPECT_FALSE(getDeviceStateFile(state, 3, 2).exists()) << "a device that took nothing keeps no state";
    // Both blocks are recorded, each with the version just installed, which is what lets the
    // second run answer alreadyInstalled.
    EXPECT_THAT(getDeviceStateFile(state, 3, 1).loadFileAsString().toStdString(),
                HasSubstr("block=0x01 version=1.02\nblock=0x02 version=1.02\n"));

    const auto second = run(options, allArguments());
    EXPECT_EQ(summaryText(second.jsonLines().back()),
              "emu1 alreadyInstalled 3, emu2 updateFailed 1, emu3 alreadyInstalled 3")
        << second.standardError;
    // A single check reads the same state: without it the emulated device would report 1.00.
    const auto check = run(options, {"check", file.getFullPathName(), "--device", "emu3", "--json"});
    EXPECT_EQ(check.jsonEvent("check")["currentVersion"].toString(), "1.02");
}

TEST_F(RackInstallTest, AStateFileThatIsNoStateStopsTheRunBeforeAnyDevice)
{
    const auto state = folder.getChildFile("station.state");
    getDeviceStateFile(state, 3, 2).replaceWithText("block=0x01 version=1.02\nblock=0x2 vers\n");

    const auto result = run({"--state", state.getFullPathName()}, allArguments());

    EXPECT_EQ(result.exitCode, 100);
    EXPECT_THAT(result.standardError.toStdString(),
                HasSubstr("station.state-emu2, line 2: not \"block=0xNN version=M.mm\": block=0x2 vers"));
    // With --json even a first check would print an event here, so empty output shows that no
    // child got that far.
    EXPECT_TRUE(result.standardOutput.isEmpty()) << result.standardOutput;
}
