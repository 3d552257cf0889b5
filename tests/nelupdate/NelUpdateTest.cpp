/*
 * Checks nelupdate from the outside: a test writes a system file, runs the program against an
 * emulated device, then compares the exit code, the two output streams, the log, the messages the
 * device received and the memory it ended with. The fixture writes a valid two-block file before
 * each test and passes it to the device as --system-file; the FILE on nelupdate's command line is
 * a separate argument, so the two can be made to differ. With --json, standard output carries
 * events and the trace goes to standard error; without it, the trace goes to standard output and
 * the lines for a person to standard error. A test that changes the blocks has to write the file
 * again before it runs anything.
 */
#include "NelUpdateRun.h"
#include "TestSystemFile.h"

#include "core/Version.h"
#include "engine/DeviceLock.h"
#include "engine/PreparationData.h"

#include <gmock/gmock.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using testing::ContainsRegex;
using testing::HasSubstr;

namespace
{
// Two blocks of 1024 and 512 bytes at version 1.02; the device runs 1.00.
std::vector<SystemFileBlock> twoBlocks()
{
    // The second block starts at 1024, where the first one ends, so the two lie in the device's
    // memory without a gap. dataOf relies on this. On disk each block also has a 256-byte header,
    // which makes the file 256 + 1024 + 256 + 512 = 2048 bytes long.
    return {testBlock(patternData(1024, 1), 0, 1), testBlock(patternData(512, 2), 1024, 2)};
}

// Gives the memory a device should hold after a complete update: the blocks' data joined in order,
// without headers. This matches the device only while the blocks start at 0 and follow each other
// without a gap, as they do in these tests.
std::vector<uint8_t> dataOf(const std::vector<SystemFileBlock>& blocks)
{
    std::vector<uint8_t> data;
    for (const auto& block : blocks)
        data.insert(data.end(), block.data.begin(), block.data.end());
    return data;
}

// Copies the device's memory into a vector, so that it can be compared with dataOf by == and gtest
// can print the bytes that differ. An empty block gives an empty vector.
std::vector<uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* begin = static_cast<const uint8_t*>(block.getData());
    return {begin, begin + block.getSize()};
}

// Each test gets a fresh object, and with it a system file newly written to disk. Tests may
// reassign blocks and file, but must do so before calling run, which reads file at the time of the
// call.
class NelUpdateTest : public testing::Test
{
protected:
    NelUpdateRun run(const juce::StringArray& deviceOptions, const juce::StringArray& arguments,
                     const juce::String& shellSuffix = {})
    {
        // The system file comes first and the test's own options after it. This is the device's
        // side of the run; nelupdate learns of a file only through the arguments, which is how a
        // test can give it a broken file, or none, while the device keeps a valid one.
        juce::StringArray options{"--system-file", file.getFullPathName()};
        options.addArray(deviceOptions);
        return runNelUpdateEmulated(folder, options, arguments, shellSuffix);
    }

    juce::StringArray installArguments() const
    {
        // The --yes stands in for the answer to the question, since these runs have no terminal to
        // ask on. Without it the run ends with exit code 2 before anything is sent.
        return {"install", file.getFullPathName(), "--yes", "--json"};
    }

    // The order of these three members matters: file is written from blocks, and folder is taken
    // from file, so each needs the one above it to be initialised first.
    std::vector<SystemFileBlock> blocks = twoBlocks();
    // Changing blocks later does not touch the file already on disk; a test that does so calls
    // writeSystemFile again and assigns the result here.
    juce::File file = writeSystemFile(blocks, "update.nlb");
    juce::File folder = file.getParentDirectory();
};

TEST_F(NelUpdateTest, InstallLeavesTheDeviceHoldingTheFileAndSaysSoInJsonLines)
{
    // No device option is given, so this is the plain case: the device runs 1.00, the file holds
    // 1.02, and every step is answered.
    const auto result = run({}, installArguments());

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));

    const auto check = result.jsonEvent("check");
    EXPECT_EQ(check["verdict"].toString(), "updateOffered");
    EXPECT_TRUE(static_cast<bool>(check["updateOffered"]));
    EXPECT_EQ(check["target"].toString(), "TESTDEVICE");
    EXPECT_EQ(check["currentVersion"].toString(), "1.00");
    EXPECT_EQ(check["latestVersion"].toString(), "1.02");
    // The device's port is number 1 because the emulated list has "Midi Through Port-0" at 0, as
    // the ports test shows.
    EXPECT_EQ(check["input"]["index"].toString(), "1");
    EXPECT_EQ(check["file"].toString(), file.getFullPathName());

    const auto lines = result.jsonLines();
    ASSERT_FALSE(lines.empty());
    // The result has to be the very last line, so that a script can read the end of the output and
    // need nothing after it.
    const auto& last = lines.back();
    EXPECT_EQ(last["event"].toString(), "result");
    EXPECT_EQ(last["outcome"].toString(), "installed");
    EXPECT_EQ(static_cast<int>(last["exitCode"]), 0);
    EXPECT_EQ(last["text"].toString(), "The update has been completed successfully!");

    // The progress runs over the whole file, never back, and ends at its end.
    int previous = -1;
    // Starting from -1 lets a first value of 0 pass the strict comparison below. Strict also means
    // that no value may be reported twice.
    int progressLines = 0;
    for (const auto& line : lines)
    {
        if (line["event"].toString() != "progress")
            continue;
        ++progressLines;
        // The range is the size of the file, 2048, headers included, and not the 1536 bytes of
        // data that reach the device's memory.
        EXPECT_EQ(static_cast<int>(line["range"]), static_cast<int>(file.getSize()));
        EXPECT_GT(static_cast<int>(line["value"]), previous);
        previous = line["value"];
    }
    // Without this count the loop above would pass just as well on a run that printed no progress
    // at all.
    EXPECT_GT(progressLines, 2);
    EXPECT_EQ(previous, static_cast<int>(file.getSize()));

    // The trace went to standard error, through the product's own trace format.
    EXPECT_THAT(result.standardError.toStdString(),
                HasSubstr("textout: The update has been completed successfully!"));
}

// One row of the table of runs that end at the check. The device options bring the outcome about
// on the device's side, fileKind on nelupdate's; a row that sets no fileKind gives both sides the
// fixture's valid file.
struct ExitCase
{
    // Becomes the end of the gtest name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<const char*> deviceOptions;
    /** What replaces the system file on nelupdate's command line: "none" (no
        FILE, and no system file beside the program), "broken", "preparation". */
    juce::String fileKind;
    int exitCode;
    const char* verdict;
    const char* text;
};

// gtest finds this function by argument-dependent lookup when it prints a parameter. Without it, a
// failure would show the struct as a dump of its bytes.
void PrintTo(const ExitCase& exitCase, std::ostream* stream)
{
    *stream << exitCase.name;
}

class NelUpdateExitTest : public NelUpdateTest, public testing::WithParamInterface<ExitCase>
{
};

// Builds the command line from the row, runs it once, and expects the check event, the result
// event and the exit code to tell the same story. The file changes below depend on their place:
// they must come before run, which hands file to the device.
TEST_P(NelUpdateExitTest, EachCheckOutcomeHasItsExitCodeAndInstallsNothing)
{
    const auto& param = GetParam();
    // A copy of the path, so that the "broken" case can point nelupdate elsewhere while file, the
    // device's own, stays valid.
    auto nelupdateFile = file;
    juce::StringArray deviceOptions;
    for (const auto* option : param.deviceOptions)
        deviceOptions.add(option);
    juce::StringArray arguments{"install", "--yes", "--json"};
    if (param.fileKind == "none")
    {
        const auto empty = folder.getChildFile("empty");
        ASSERT_TRUE(empty.createDirectory());
        // Without a FILE nelupdate looks beside the program. Pointing that place at a folder
        // created empty makes the search find nothing, whatever really lies beside the built
        // program.
        deviceOptions.addArray({"--beside", empty.getFullPathName()});
    }
    if (param.fileKind == "broken")
    {
        auto bytes = systemFileBytes(blocks);
        // One flipped bit is enough: the rest of the file, its sizes and its data stay valid, so
        // the refusal can only come from this byte.
        bytes[0] ^= 0x20; // the header's magic
        nelupdateFile = writeTestFile(bytes, "broken.nlb");
    }
    if (param.fileKind == "preparation")
    {
        // The product id is written into every block, and the file is then written anew, because
        // the one on disk still has the old ids. Here the device gets the new file too, unlike in
        // the "broken" case.
        for (auto& block : blocks)
            std::copy(preparationProductId, preparationProductId + preparationProductIdSize, block.productId);
        file = writeSystemFile(blocks, "preparation.nlb");
        nelupdateFile = file;
    }
    // Position 1 is just after the subcommand, giving "install FILE --yes --json". The "none" case
    // leaves the FILE out.
    if (param.fileKind != "none")
        arguments.insert(1, nelupdateFile.getFullPathName());

    const auto result = run(deviceOptions, arguments);

    EXPECT_EQ(result.exitCode, param.exitCode) << result.standardError;
    // The same text is expected in the check event and in the result, so a script may read either.
    // The verdict is the short word for the outcome, such as "E05", and the text is the sentence
    // for a person.
    EXPECT_EQ(result.jsonEvent("check")["verdict"].toString(), param.verdict);
    EXPECT_EQ(result.jsonEvent("check")["text"].toString(), param.text);
    const auto end = result.jsonEvent("result");
    EXPECT_EQ(static_cast<int>(end["exitCode"]), param.exitCode);
    EXPECT_EQ(end["text"].toString(), param.text);
    // Only the start and the data are ruled out, not every message: rows such as NoVersionAnswer
    // get as far as asking the device something before they fail.
    EXPECT_EQ(result.countReceived("start"), 0);
    EXPECT_EQ(result.countReceived("data"), 0);
}

// In these rows the exit code of a communication error is 10 plus its number, so E01 gives 11 and
// E07 gives 17. An installed version equal to the file's (1.02) or above it (2.00) is not an error
// but gets code 3, so a newer device is not taken back to an older version.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, NelUpdateExitTest,
    testing::Values(
        ExitCase{"AlreadyInstalled",
                 {"--installed-version", "1.02"},
                 {},
                 3,
                 "alreadyInstalled",
                 "This version is already installed."},
        ExitCase{"NewerInstalled",
                 {"--installed-version", "2.00"},
                 {},
                 3,
                 "alreadyInstalled",
                 "This version is already installed."},
        ExitCase{"NoDevicePort", {"--port-name", "Other Port"}, {}, 11, "E01", "Communication Error (E01)"},
        ExitCase{"PortsCannotBeOpened", {"--ports-vanish"}, {}, 12, "E02", "Communication Error (E02)"},
        ExitCase{"NoSystemFile", {}, "none", 13, "E03", "Communication Error (E03)"},
        ExitCase{"BrokenSystemFile", {}, "broken", 14, "E04", "Communication Error (E04)"},
        ExitCase{"NoIdentityAnswer",
                 {"--check-unanswered", "identity"},
                 {},
                 15,
                 "E05",
                 "Communication Error (E05)"},
        ExitCase{
            "NoVersionAnswer", {"--check-unanswered", "version"}, {}, 16, "E06", "Communication Error (E06)"},
        ExitCase{
            "PreparationFails", {"--prepare-fails"}, "preparation", 17, "E07", "Communication Error (E07)"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// Installed on Linux, nelupdate sits in /usr/bin, where no owner puts a file:
// finding nothing beside itself, it names the folder it searched, asks for the
// FILE in the words of the command run, and says where the window looks.
TEST_F(NelUpdateTest, WithNoFileBesideItItAsksForTheFileAndSaysWhereTheWindowLooks)
{
    const auto empty = folder.getChildFile("bin");
    // The folder has to exist and be empty: the reason must name a place that was really searched,
    // and a file left there would be taken.
    ASSERT_TRUE(empty.createDirectory());
    const juce::StringArray beside{"--beside", empty.getFullPathName()};
#if JUCE_WINDOWS
    // The window's search place is worded differently on Windows, so the expected text is chosen
    // at compile time along with the platform.
    const std::string window = "the window looks beside NelSystemUpdater.exe";
#else
    const std::string window = "looks in ~/NelSystemUpdater";
#endif

    const auto json = run(beside, {"install", "--yes", "--json"});
    EXPECT_EQ(json.exitCode, 13) << json.standardError;
    const auto reason = json.jsonEvent("result")["reason"].toString().toStdString();
    // The comma after the path shows that the folder's name is given whole and that the sentence
    // goes on after it to the advice checked below.
    EXPECT_THAT(reason,
                HasSubstr("no system file (*.nlb) in " + empty.getFullPathName().toStdString() + ","));
    EXPECT_THAT(reason, HasSubstr("name the FILE (nelupdate install FILE.nlb)"));
    EXPECT_THAT(reason, HasSubstr(window));
    EXPECT_EQ(json.countReceived("data"), 0);

    // The same failure without --json: the reason now comes on standard error as a line of its
    // own, and the suggested command says "check", following the subcommand that was run.
    const auto check = run(beside, {"check"});
    EXPECT_EQ(check.exitCode, 13) << check.standardError;
    EXPECT_THAT(check.standardError.toStdString(),
                HasSubstr("\nReason: no system file (*.nlb) in " + empty.getFullPathName().toStdString()));
    EXPECT_THAT(check.standardError.toStdString(), HasSubstr("name the FILE (nelupdate check FILE.nlb)"));
    EXPECT_THAT(check.standardError.toStdString(), HasSubstr(window));
}

TEST_F(NelUpdateTest, ARefusedPacketStopsTheUpdateWithUpdateFailed)
{
    // Packets are counted from 0, so 2 names the third one.
    const auto result = run({"--fail-at", "packet", "--fail-packet", "2"}, installArguments());

    EXPECT_EQ(result.exitCode, 1);
    const auto end = result.jsonEvent("result");
    EXPECT_EQ(end["outcome"].toString(), "updateFailed");
    EXPECT_EQ(end["text"].toString(), "Failed to update!");

    // Two packets were taken; the third was refused and nothing followed it.
    EXPECT_EQ(result.countReceived("data"), 3);
    const auto memory = bytesOf(result.memory);
    const auto data = dataOf(blocks);
    ASSERT_EQ(memory.size(), data.size());
    // Two packets taken made 512 bytes, so a packet carries 256. Those bytes must match the file,
    // and the rest must still read 0xFF, which shows that the refused packet left nothing behind.
    // The sizes are asserted first because both ranges are walked without further bounds checks.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 512, memory.begin()));
    EXPECT_TRUE(std::all_of(memory.begin() + 512, memory.end(), [](uint8_t byte) { return byte == 0xFF; }));
}

// After the update the device is asked again: what it says is the run's outcome.
struct VerifyCase
{
    const char* name;
    // Plain strings: gtest keeps its cases past the framework's leak check.
    std::vector<std::string> deviceOptions;
    // Added after the usual install arguments. This is how one row turns the verification off with
    // --no-verify.
    std::vector<std::string> extraArguments;
    int exitCode;
    const char* outcome;
    const char* text;
    // One entry for each block of the file, in order. Both test blocks belong to MAIN, so a device
    // that answers gives "MAIN 1.02" twice. An empty list means that the device gave no version or
    // was not asked.
    std::vector<std::string> verified; // "BLOCK M.mm" as the result lists them
    bool waited;                       // "verifying" events came
};

// gtest prints a parameter through this operator, so a failing row is shown by its name.
std::ostream& operator<<(std::ostream& stream, const VerifyCase& c)
{
    return stream << c.name;
}

class NelUpdateVerifyTest : public NelUpdateTest, public testing::WithParamInterface<VerifyCase>
{
};

// Every row sends the same file and the device takes all of it, so differences in outcome come
// only from what the device does afterwards or from --no-verify.
TEST_P(NelUpdateVerifyTest, TheDeviceAskedAgainDecidesTheExitCodeAndTheResult)
{
    const auto& c = GetParam();
    auto arguments = installArguments();
    for (const auto& argument : c.extraArguments)
        arguments.add(argument);
    juce::StringArray deviceOptions;
    for (const auto& option : c.deviceOptions)
        deviceOptions.add(option);

    const auto result = run(deviceOptions, arguments);

    EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
    // The device took the whole file in every case: only what it said after differs.
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));
    const auto end = result.jsonEvent("result");
    EXPECT_EQ(end["outcome"].toString(), c.outcome);
    EXPECT_EQ(end["text"].toString(), c.text);
    std::vector<std::string> verified;
    // getArray gives null when the result has no "verified" array. The list then stays empty,
    // which is what the rows with no versions expect.
    if (const auto* entries = end["verified"].getArray())
        for (const auto& entry : *entries)
            verified.push_back((entry["block"].toString() + " " + entry["version"].toString()).toStdString());
    EXPECT_EQ(verified, c.verified);

    std::vector<int> seconds;
    for (const auto& line : result.jsonLines())
        if (line["event"].toString() == "verifying")
            seconds.push_back(static_cast<int>(line["seconds"]));
    // The rows state whether waiting was reported, not how often, since the number of "verifying"
    // events depends on timing. The seconds may repeat but must not go back; a row without such
    // events passes the order check with an empty list.
    EXPECT_EQ(!seconds.empty(), c.waited);
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
}

// KeepsItsOldVersion and NoVerifyEndsAtTheLastAcknowledgement use the same device behaviour. Asked
// again, the device shows 1.00 and the run ends with 6; with --no-verify nobody asks, and the last
// acknowledgement alone counts as installed, with 0. A silent device gets a code of its own, 7,
// because neither success nor failure can be claimed.
INSTANTIATE_TEST_SUITE_P(
    Verify, NelUpdateVerifyTest,
    testing::Values(VerifyCase{"Verified",
                               {},
                               {},
                               0,
                               "installed",
                               "The update has been completed successfully!",
                               {"MAIN 1.02", "MAIN 1.02"},
                               false},
                    VerifyCase{"KeepsItsOldVersion",
                               {"--keeps-old-version"},
                               {},
                               6,
                               "notTaken",
                               "Failed to update! MAIN still runs 1.00.",
                               {"MAIN 1.00", "MAIN 1.00"},
                               false},
                    VerifyCase{"RestartsAndComesBack",
                               {"--restarts-after-update", "3000"},
                               {},
                               0,
                               "installed",
                               "The update has been completed successfully!",
                               {"MAIN 1.02", "MAIN 1.02"},
                               true},
                    VerifyCase{"SilentAfterTheUpdate",
                               {"--silent-after-update"},
                               {},
                               7,
                               "unverified",
                               "Sent, but the device has not answered since: restart it.",
                               {},
                               true},
                    VerifyCase{"NoVerifyEndsAtTheLastAcknowledgement",
                               {"--keeps-old-version"},
                               {"--no-verify"},
                               0,
                               "installed",
                               "The update has been completed successfully!",
                               {},
                               false}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(NelUpdateTest, WithoutJsonTheWaitAndTheVersionsTheDeviceRunsAreLines)
{
    const auto result =
        run({"--restarts-after-update", "1000"}, {"install", file.getFullPathName(), "--yes"});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const auto shown = result.standardError.toStdString();
    // The count starts at 0, so the wait is announced at once and not only after the first second
    // has gone by.
    EXPECT_THAT(shown, HasSubstr("Waiting for the device to restart... 0 s\n"));
    // Matched as one string to fix the order: the versions the device reports, one line for each
    // block, come directly before the closing sentence.
    EXPECT_THAT(shown, HasSubstr("Device runs:     MAIN 1.02\n"
                                 "Device runs:     MAIN 1.02\n"
                                 "The update has been completed successfully!\n"));
}

TEST_F(NelUpdateTest, ARefusalOfTheFirstPacketIsNeverCalledInstalled)
{
    // Refusing packet 0 is a different outcome from refusing a later one: nothing has been written
    // yet, so the run ends with "alreadyFinished" and code 5, where a refusal of packet 2 gives
    // "updateFailed" and code 1.
    const auto result = run({"--fail-at", "packet", "--fail-packet", "0"}, installArguments());

    EXPECT_EQ(result.exitCode, 5);
    const auto end = result.jsonEvent("result");
    EXPECT_EQ(end["outcome"].toString(), "alreadyFinished");
    // The device's own words, to the script, in the trace and in the log.
    EXPECT_THAT(end["text"].toString().toStdString(),
                HasSubstr("The update already finished. The device refused the first packet: "
                          "\"Rx Status Error : Hardware Error\""));
    EXPECT_THAT(result.standardError.toStdString(),
                HasSubstr("[Update] REFUSED the first packet: Rx Status Error : Hardware Error\n"));
    // The space before "[Update]" belongs to the time stamp that the log puts in front of each
    // trace line; standard error carries the same line without a stamp.
    EXPECT_THAT(result.log.toStdString(),
                HasSubstr(" [Update] REFUSED the first packet: Rx Status Error : Hardware Error"));
    // The one packet counted is the refused one. The program must not try it again or go on to the
    // next.
    EXPECT_EQ(result.countReceived("data"), 1);
    const auto memory = bytesOf(result.memory);
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](uint8_t byte) { return byte == 0xFF; }));
}

// The run's log: the same facts and trace lines a window's run keeps, so that
// a script's run can be sent to support as an owner's can.
TEST_F(NelUpdateTest, EachRunLeavesALogOfItsCheckAndItsEnd)
{
    struct LogCase
    {
        juce::StringArray deviceOptions;
        const char* checkLine;
        // What the log must hold about the update. Null marks a run that ended at the check, and
        // there the log must have no "Update: " line at all.
        const char* endLines;
    };
    // The three ends a run can have here: an update carried through, one stopped at the third
    // packet, and a check that finds 1.02 already there and so never starts one.
    const LogCase cases[] = {
        {{}, "Check: update offered", "Update: installed\nUpdate main text: Now Updating...(100%)\n"},
        {{"--fail-at", "packet", "--fail-packet", "2"}, "Check: update offered", "Update: stopped\n"},
        {{"--installed-version", "1.02"}, "Check: This version is already installed.", nullptr},
    };
    for (const auto& logCase : cases)
    {
        SCOPED_TRACE(logCase.checkLine + std::string(" ") +
                     logCase.deviceOptions.joinIntoString(" ").toStdString());
        const auto result = run(logCase.deviceOptions, {"install", file.getFullPathName(), "--yes"});
        const auto log = result.log.toStdString();

        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the log begins with the program's name and version.
        EXPECT_EQ(log.rfind("nelupdate " + std::string(getVersionString()) + "\n", 0), 0u) << log;
        EXPECT_THAT(log, HasSubstr("MIDI input chosen: 1 NEL 2ch Audio Device\n"));
        EXPECT_THAT(log, HasSubstr("System file size: " + std::to_string(file.getSize()) + " bytes\n"));
        EXPECT_THAT(log, HasSubstr(logCase.checkLine));
        if (logCase.endLines != nullptr)
            EXPECT_THAT(log, HasSubstr(logCase.endLines));
        else
            EXPECT_THAT(log, testing::Not(HasSubstr("Update: ")));

        // Every trace line of standard output is in the log, stamped, in order.
        juce::StringArray logged;
        // A stamp such as "04:30:31.057 " takes 13 characters, with colons at 2 and 5 and a point
        // at 8. Lines of that shape are trace lines, and their text starts at 13. Other lines,
        // such as "Check: ...", are facts and are left out.
        for (const auto& line : juce::StringArray::fromLines(result.log))
            if (line.length() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.')
                logged.add(line.substring(13));
        juce::StringArray traced = juce::StringArray::fromLines(result.standardOutput);
        // Stamped lines without text fail the length test above, so blank lines are dropped on
        // this side as well before the two lists are compared in order.
        traced.removeEmptyStrings();
        EXPECT_EQ(logged, traced);
    }
}

TEST_F(NelUpdateTest, ACopyThatFindsTheDeviceTakenSendsNothing)
{
    // This process holds the device's ports, as another copy of the updater would.
    const auto portId = "nelupdate-test-" + juce::String(juce::Random::getSystemRandom().nextInt64());
    // The lock is kept in a variable until the end of the test so that the claim covers the whole
    // run below. The random part of the id keeps test runs going on at the same time from claiming
    // each other's device.
    const auto held = DeviceLock::claim({portId}).lock;
    ASSERT_NE(held, nullptr);

    // Gives the emulated port the id that was just claimed, so that nelupdate finds that very
    // device held.
    const auto result = run({"--port-id", portId}, installArguments());

    EXPECT_EQ(result.exitCode, 18) << result.standardError;
    EXPECT_EQ(result.jsonEvent("check")["verdict"].toString(), "deviceInUse");
    EXPECT_EQ(result.jsonEvent("check")["text"].toString(),
              "Another copy of the updater is using the device.");
    // Stricter than counting starts and data: not even a question about identity or version may
    // reach a device that another copy is using.
    EXPECT_TRUE(result.received.isEmpty());
}

TEST_F(NelUpdateTest, AFileReplacedWhileTheQuestionWaitsIsNotWhatGetsInstalled)
{
    // The other file differs in version and in every data byte, so both the log and the device's
    // memory can show which of the two was used.
    auto other = twoBlocks();
    for (auto& block : other)
    {
        block.versionMinor = 5;
        std::fill(block.data.begin(), block.data.end(), uint8_t(0x5A));
    }
    const auto replacement = writeSystemFile(other, "replacement.nlb");
    // The run's standard error is written to this file, where the shell script below can watch for
    // the question. It looks up to 500 times, 0.02 seconds apart, so for about ten seconds, and
    // only then moves the file and types the answer.
    const auto question = folder.getChildFile("stderr.txt").getFullPathName();
    // Waits for the question, renames the other version over the checked
    // file, then answers yes.
    const juce::String typist = "for i in $(seq 500); do grep -qF '[y/N]' '" + question +
                                "' 2>/dev/null && break; sleep 0.02; done; mv '" +
                                replacement.getFullPathName() + "' '" + file.getFullPathName() + "'; echo y";

    const auto result = runNelUpdateEmulatedOnTerminalTyping(
        folder, {"--system-file", file.getFullPathName()}, {"install", file.getFullPathName()}, typist);

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_THAT(result.standardError.toStdString(), HasSubstr("(version 1.02)"));
    // By now the path leads to version 1.05, yet the device must hold the data of 1.02. That is
    // possible only if the program installs the bytes it checked and does not read the path again
    // after the answer.
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));
    // The other version as a version, not inside a time of day like 04:30:31.057.
    EXPECT_THAT(result.log.toStdString(), Not(ContainsRegex("[^0-9.:]1\\.05([^0-9]|$)")));
}

TEST_F(NelUpdateTest, WithoutYesAndWithoutATerminalNothingIsAskedOrSent)
{
    const auto result = run({}, {"install", file.getFullPathName()});

    // The same code as for a mistake in the command line: without a terminal there is nobody to
    // ask, and the cure is to pass an option.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.standardError.toStdString(), HasSubstr("pass --yes"));
    // The run stops before the check. The device hears nothing, and there is no trace on standard
    // output either.
    EXPECT_TRUE(result.received.isEmpty());
    EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST_F(NelUpdateTest, OnATerminalItAsksAndInstallsOnlyOnYes)
{
    const juce::StringArray options{"--system-file", file.getFullPathName()};
    const juce::StringArray arguments{"install", file.getFullPathName()};

    // The question names both versions, so the check has already talked to the device by the time
    // of the answer. After "n" only the start and the data must be missing.
    const auto declined = runNelUpdateEmulatedOnTerminal(folder, options, arguments, "n");
    EXPECT_EQ(declined.exitCode, 4) << declined.standardError;
    EXPECT_THAT(declined.standardError.toStdString(),
                HasSubstr("Install update.nlb (version 1.02) on TESTDEVICE (version 1.00)? [y/N] "));
    EXPECT_EQ(declined.countReceived("start"), 0);
    EXPECT_EQ(declined.countReceived("data"), 0);

    // The same folder and command again with the other answer, which shows that declining left
    // nothing behind that stands in the way of a later install.
    const auto accepted = runNelUpdateEmulatedOnTerminal(folder, options, arguments, "y");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.standardError;
    EXPECT_EQ(bytesOf(accepted.memory), dataOf(blocks));
}

TEST_F(NelUpdateTest, TheFileBesideTheProgramIsTakenWhenNoneIsGiven)
{
    const auto beside = folder.getChildFile("beside");
    beside.createDirectory();
    // The copy gets a name of its own, so that the "file" of the check event can tell it from the
    // fixture's update.nlb. The assertion also covers the folder, since copying fails if it was
    // not created.
    ASSERT_TRUE(file.copyFileTo(beside.getChildFile("beside.nlb")));

    const auto result = run({"--beside", beside.getFullPathName()}, {"install", "--yes", "--json"});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.jsonEvent("check")["file"].toString(),
              beside.getChildFile("beside.nlb").getFullPathName());
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));
}

TEST_F(NelUpdateTest, PortTextChoosesPortsOfAnotherName)
{
    // A port of another name is not found by default, as the NoDevicePort row shows with E01. Here
    // part of the name is enough to choose it, and the value holds a space, so it is passed as one
    // argument after the equals sign.
    const auto result = run({"--port-name", "Rack 7 Updater Port"},
                            {"install", file.getFullPathName(), "--yes", "--json", "--port=Rack 7"});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.jsonEvent("check")["input"]["name"].toString(), "Rack 7 Updater Port");
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));
}

TEST_F(NelUpdateTest, CheckPrintsTheTraceOnStandardOutputAndTheVersionsOnStandardError)
{
    const auto result = run({}, {"check", file.getFullPathName()});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_THAT(result.standardError.toStdString(), HasSubstr("Target Device:   TESTDEVICE\n"
                                                              "Current Version: 1.00\n"
                                                              "Latest Version:  1.02\n"
                                                              "An update is offered.\n"));
    // The end is trimmed before splitting so that the last line break does not add an empty line,
    // which would fail the test. Whatever is left must be trace, because a script may read this
    // stream.
    for (const auto& line : juce::StringArray::fromLines(result.standardOutput.trimEnd()))
        EXPECT_TRUE(line.startsWith("PutTextMain1 (") || line.startsWith("textout: ") || line.startsWith("["))
            << "not a trace line: " << line;
    EXPECT_THAT(result.standardOutput.toStdString(), HasSubstr("PutTextMain1 (0:210): TESTDEVICE\n"));

    // A check installs nothing.
    EXPECT_EQ(result.countReceived("start"), 0);
}

TEST_F(NelUpdateTest, PlainInstallShowsTheProgressInTenthsAndTheResultAsLines)
{
    // Progress is printed at most once for each tenth: 0, 10 and so on up to 100 gives eleven
    // lines, the limit checked below.
    const auto result = run({}, {"install", file.getFullPathName(), "--yes"});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const auto err = result.standardError.toStdString();
    EXPECT_THAT(err, HasSubstr("progress: 0%"));
    EXPECT_THAT(err, HasSubstr("progress: 50%"));
    // 2.0 KiB is the whole file of 2048 bytes. As in the JSON events, the headers count towards
    // the progress.
    EXPECT_THAT(err, HasSubstr("progress: 100%  2.0 KiB / 2.0 KiB  block 2 of 2\n"));
    EXPECT_THAT(err, HasSubstr("\nThe update has been completed successfully!\n"));
    // The texts on the way are the trace's: a line of their own each would be dozens.
    EXPECT_THAT(err, testing::Not(HasSubstr("Now Updating")));
    // Counts the progress lines by how they begin, so that other lines on standard error do not
    // use up the limit.
    int lines = 0;
    for (const auto& line : juce::StringArray::fromLines(result.standardError))
        lines += line.startsWith("progress: ") ? 1 : 0;
    EXPECT_LE(lines, 11);
    EXPECT_THAT(result.standardOutput.toStdString(),
                HasSubstr("textout: The update has been completed successfully!\n"));
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));
}

TEST_F(NelUpdateTest, PortsListsBothKindsAndMarksTheChosenOnes)
{
    // Standard output is the stream here, as the list is what was asked for. The star marks the
    // port that an update would use, and the number before the name is its index in the list.
    const auto text = run({}, {"ports"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_THAT(text.standardOutput.toStdString(), HasSubstr("MIDI inputs:\n"
                                                             "     0  Midi Through Port-0\n"
                                                             "  *  1  NEL 2ch Audio Device\n"));

    const auto json = run({}, {"ports", "--json"});
    const auto ports = json.jsonEvent("ports");
    // The text run above looked at the inputs, this one looks at the outputs, so the two together
    // cover both lists. Entry 0 must not be marked: a mark on every port would otherwise go
    // unnoticed.
    EXPECT_EQ(ports["outputs"][1]["name"].toString(), "NEL 2ch Audio Device");
    EXPECT_TRUE(static_cast<bool>(ports["outputs"][1]["chosen"]));
    EXPECT_FALSE(static_cast<bool>(ports["outputs"][0]["chosen"]));
    // Listing ports must not send anything to the device, not even to the chosen one.
    EXPECT_TRUE(json.received.isEmpty());
}

class NelUpdateRequestToEnd : public NelUpdateTest, public testing::WithParamInterface<const char*>
{
};

// The text after the command puts nelupdate in the background and notes its process id. It then
// polls stdout.txt for a percentage whose first digit is 1 to 9, so 0 does not count, and sends
// the signal. The closing wait hands on nelupdate's own exit status, which is how the test sees
// it.
TEST_P(NelUpdateRequestToEnd, DuringTheUpdateIsRefusedAndTheUpdateEnds)
{
    // The device answers slowly, so that the update is still running when the
    // request comes; it is sent once the first packet has been acknowledged.
    const auto result = run({"--reply-delay", "40"}, installArguments(),
                            "</dev/null & pid=$!; for i in $(seq 500); do "
                            "grep -q '\"percent\": [1-9]' stdout.txt 2>/dev/null && break; sleep 0.02; done; "
                            "kill -" +
                                juce::String(GetParam()) + " $pid; wait $pid");

    // A process ended by the signal would give another code. Zero, together with the complete
    // memory and the result event below, shows that the update went on to its end after the
    // request was refused.
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_THAT(result.standardError.toStdString(),
                HasSubstr("an interrupted update can leave the device unusable"));
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));
    EXPECT_THAT(result.standardOutput.toStdString(), HasSubstr("\"event\": \"result\""));
}

// Ctrl-C, Ctrl-\, Ctrl-Z, and the system's requests to end.
INSTANTIATE_TEST_SUITE_P(Signals, NelUpdateRequestToEnd,
                         testing::Values("INT", "QUIT", "TSTP", "TERM", "HUP"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(NelUpdateTest, CtrlCBeforeTheUpdateEndsAtOnce)
{
    // The check waits for a version answer that never comes; Ctrl-C comes meanwhile.
    const auto result =
        run({"--check-unanswered", "version"}, installArguments(),
            "</dev/null & pid=$!; for i in $(seq 500); do "
            "grep -q '\"event\"' stdout.txt 2>/dev/null || grep -q 'Software Version' stderr.txt "
            "&& break; sleep 0.02; done; kill -INT $pid; wait $pid");

    // 130 is the shell's usual code for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(result.exitCode, 130);
    // With --json the first thing on standard output is an event. An empty stream therefore shows
    // that the signal came while the check was still waiting, which is the case meant here.
    EXPECT_TRUE(result.standardOutput.isEmpty()) << "the check did not end: " << result.standardOutput;
    EXPECT_THAT(result.standardError.toStdString(), testing::Not(HasSubstr("cannot be interrupted")));
}

TEST_F(NelUpdateTest, UsageErrorsAreOneLineThatNamesWhatIsWrongWithAHint)
{
    const auto empty = folder.getChildFile("empty.nlb");
    ASSERT_TRUE(empty.replaceWithText({}));
    // Named like a system file on purpose: the ending alone must not make a folder pass for a
    // file.
    const auto subfolder = folder.getChildFile("a folder.nlb");
    ASSERT_TRUE(subfolder.createDirectory());
    const auto unreadable = folder.getChildFile("unreadable.nlb");
    ASSERT_TRUE(file.copyFileTo(unreadable));
    ASSERT_TRUE(unreadable.setReadOnly(true));
    // With mode 0 nobody but root may open the file, which brings about the "Permission denied"
    // case. The file itself is a valid copy, so its contents cannot be the cause of the refusal.
    ASSERT_EQ(::chmod(unreadable.getFullPathName().toRawUTF8(), 0), 0);
    const auto missing = folder.getChildFile("missing.nlb").getFullPathName();

    struct UsageCase
    {
        juce::StringArray arguments;
        // The part of the message that tells the user which argument is wrong. It is searched for
        // in the single line printed.
        juce::String named;
    };
    // Most paths here fail for a reason found in the file system, before any device is needed.
    // With the missing file plus --all, the message must be about the file. The last row names a
    // log inside a folder that does not exist.
    const std::vector<UsageCase> cases{
        {{"install", "--frob"}, "--frob"},
        {{}, "A subcommand is required"},
        {{"bogus"}, "bogus"},
        {{"--bogus"}, "--bogus"},
        {{"check", "--port="}, "--port"},
        {{"install", missing, "--yes"}, missing + ": no such file"},
        {{"check", missing}, missing + ": no such file"},
        {{"install", subfolder.getFullPathName(), "--yes", "--json"},
         subfolder.getFullPathName() + ": a folder, not a system file"},
        {{"check", empty.getFullPathName()}, empty.getFullPathName() + ": an empty file"},
        {{"install", unreadable.getFullPathName(), "--yes"},
         unreadable.getFullPathName() + ": Permission denied"},
        {{"install", missing, "--all", "--yes"}, missing + ": no such file"},
        {{"check", file.getFullPathName(), "--log", folder.getFullPathName()}, "--log takes a file"},
        {{"check", file.getFullPathName(), "--log", missing + "/run.log"}, "no such folder"},
    };
    for (const auto& usage : cases)
    {
        // Root reads a file whatever its permissions say.
        if (usage.named.endsWith("Permission denied") && ::geteuid() == 0)
            continue;

        SCOPED_TRACE(usage.arguments.joinIntoString(" ").toStdString());
        const auto result = run({}, usage.arguments);
        EXPECT_EQ(result.exitCode, 2);
        // One line in all, so the hint about --help has to stand on the same line as the error
        // itself.
        EXPECT_EQ(juce::StringArray::fromLines(result.standardError.trimEnd()).size(), 1)
            << result.standardError;
        EXPECT_THAT(result.standardError.toStdString(), HasSubstr(usage.named.toStdString()));
        EXPECT_THAT(result.standardError.toStdString(), HasSubstr("(see nelupdate --help)"));
        // A usage error ends the run before any of its work: no message to the device, no event
        // even with --json, and no log written.
        EXPECT_TRUE(result.received.isEmpty());
        EXPECT_TRUE(result.standardOutput.isEmpty()) << result.standardOutput;
        EXPECT_TRUE(result.log.isEmpty());
    }
}

TEST_F(NelUpdateTest, AFileThatIsNoSystemFileStillGoesToTheCheck)
{
    // The file exists, can be read and is not empty, so it passes the tests that lead to code 2.
    // Judging its contents is left to the check, which answers with E04 and code 14 and still
    // reports the path.
    const auto garbage = folder.getChildFile("garbage.nlb");
    ASSERT_TRUE(garbage.replaceWithText("not a system file"));

    const auto result = run({}, {"check", garbage.getFullPathName(), "--json"});

    EXPECT_EQ(result.exitCode, 14) << result.standardError;
    EXPECT_EQ(result.jsonEvent("check")["file"].toString(), garbage.getFullPathName());
}

// What a script needs of a failure without reading every line before it.
TEST_F(NelUpdateTest, TheResultSaysWhyAndWhereTheLogIsAndTheProgressNamesTheBlock)
{
    const auto failed = run({"--fail-at", "packet", "--fail-packet", "2"}, installArguments());

    EXPECT_EQ(failed.exitCode, 1);
    const auto end = failed.jsonEvent("result");
    EXPECT_EQ(end["text"].toString(), "Failed to update!");
    // The text says what happened and the reason says why, in the device's own words. They are
    // separate fields, so a script can compare the text without the reason getting in the way.
    EXPECT_EQ(end["reason"].toString(), "Rx Status Error : Hardware Error");
    const auto logs = folder.getChildFile("state/NelSystemUpdater/logs");
    ASSERT_TRUE(end["log"].isString());
    EXPECT_EQ(juce::File(end["log"].toString()).getParentDirectory(), logs);
    // The path in the result must lead to the log of this very run, so the contents are compared
    // and not just the folder.
    EXPECT_EQ(juce::File(end["log"].toString()).loadFileAsString(), failed.log);

    const auto installed = run({}, installArguments());
    EXPECT_EQ(installed.exitCode, 0) << installed.standardError;
    // After a success the reason is left out altogether and not given as an empty text.
    EXPECT_TRUE(installed.jsonEvent("result")["reason"].isVoid());
    EXPECT_EQ(installed.jsonEvent("check")["text"].toString(), "An update is offered.");
    // The first block's 1024 bytes come after its header; the second starts after them.
    const int secondBlockStart = 256 + 1024;
    int lastBlock = 0;
    for (const auto& line : installed.jsonLines())
    {
        if (line["event"].toString() != "progress")
            continue;
        const int value = line["value"];
        EXPECT_EQ(static_cast<int>(line["blocks"]), 2);
        // Progress values are positions in the file, so the change comes at 1280: a value of 1279
        // still belongs to block 1, and 1280 already to block 2.
        EXPECT_EQ(static_cast<int>(line["block"]), value < secondBlockStart ? 1 : 2) << value;
        lastBlock = line["block"];
    }
    // Makes sure that the loop saw progress at all and that it reached the second block.
    EXPECT_EQ(lastBlock, 2);
}

TEST_F(NelUpdateTest, LogOptionWritesTheLogThereAndNamesItAtTheEnd)
{
    const auto logFile = folder.getChildFile("my run.log");
    // The old text shows that an existing log is replaced and not added to: below, the file has to
    // begin with the new run's first line.
    ASSERT_TRUE(logFile.replaceWithText("an older run\n"));

    const auto result =
        run({}, {"install", file.getFullPathName(), "--yes", "--log", logFile.getFullPathName()});

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const auto log = logFile.loadFileAsString().toStdString();
    EXPECT_EQ(log.rfind("nelupdate ", 0), 0u) << log;
    EXPECT_THAT(log, HasSubstr("Update: installed\n"));
    // With --log the file named there is the only one; the usual log folder must stay without a
    // log of this run.
    EXPECT_TRUE(result.log.isEmpty()) << "a log in the log folder too";
    EXPECT_TRUE(result.standardError.endsWith("\nLog: " + logFile.getFullPathName() + "\n"))
        << result.standardError;
}

TEST_F(NelUpdateTest, OfTwoSystemFilesBesideItTheTakenAndThePassedByAreNamed)
{
    const auto beside = folder.getChildFile("two");
    beside.createDirectory();
    const auto first = beside.getChildFile("FW-1.10.nlb");
    const auto second = beside.getChildFile("FW-1.20.nlb");
    // Both copies have the same contents, version 1.02 included, so the choice cannot come from
    // the version inside. The one expected is FW-1.10.nlb, the first of the two by name.
    ASSERT_TRUE(file.copyFileTo(first));
    ASSERT_TRUE(file.copyFileTo(second));
    const juce::StringArray deviceOptions{"--beside", beside.getFullPathName()};

    const auto json = run(deviceOptions, {"check", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.standardError;
    const auto check = json.jsonEvent("check");
    EXPECT_EQ(check["file"].toString(), first.getFullPathName());
    ASSERT_TRUE(check["passedBy"].isArray());
    // The size is asserted before the entry is read. Just one file is passed by, so the chosen one
    // must not be listed here as well.
    ASSERT_EQ(check["passedBy"].size(), 1);
    EXPECT_EQ(check["passedBy"][0].toString(), second.getFullPathName());
    EXPECT_THAT(json.log.toStdString(),
                HasSubstr("System file passed by: " + second.getFullPathName().toStdString()));

    const auto text = run(deviceOptions, {"install", "--yes"});
    EXPECT_EQ(text.exitCode, 0) << text.standardError;
    EXPECT_THAT(text.standardError.toStdString(),
                HasSubstr("System file:     " + first.getFullPathName().toStdString() +
                          "\nPassed by:       " + second.getFullPathName().toStdString() + "\n"));

    // A FILE given is the one file: nothing is passed by.
    const auto given = run({}, {"check", first.getFullPathName(), "--json"});
    EXPECT_EQ(given.jsonEvent("check")["passedBy"].size(), 0);
}

TEST_F(NelUpdateTest, OnATerminalOf80ColumnsTheProgressFitsAndNoWordIsCut)
{
    // Larger blocks than the fixture's, so that the bar is redrawn often enough to judge it. The
    // file is written again under the same name, in the folder already known.
    blocks = {testBlock(patternData(8192, 1), 0, 1), testBlock(patternData(4096, 2), 8192, 2)};
    file = writeSystemFile(blocks, "update.nlb");

    const auto result = runNelUpdateEmulatedOnTerminalOfWidth(
        folder, {"--system-file", file.getFullPathName(), "--reply-delay", "2"},
        {"install", file.getFullPathName(), "--yes"}, 80);

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(bytesOf(result.memory), dataOf(blocks));

    // Only the streams for a person are on the terminal here, so the trace on standard output
    // still lists every status text whole. These are the texts that the drawings are measured
    // against.
    juce::StringArray texts;
    for (const auto& line : juce::StringArray::fromLines(result.standardOutput))
        if (line.startsWith("textout: "))
            texts.add(line.fromFirstOccurrenceOf("textout: ", false, false));
    ASSERT_FALSE(texts.isEmpty());

    // Each drawing of the line follows "\r" and the erasure of the old one.
    juce::StringArray drawings;
    // Line ends are turned into plain carriage returns first, so that each drawing becomes one
    // piece, whether the next one or a new line follows it.
    drawings.addTokens(result.standardError.replace("\r\n", "\r"), "\r", {});
    int barLines = 0;
    bool secondBlockNamed = false;
    for (auto drawing : drawings)
    {
        if (!drawing.startsWith("\033[K["))
            continue;
        // Drops the three characters of the erasure, ESC, "[" and "K", and keeps the bracket that
        // opens the bar. They take up no room on the screen and must not count towards the width.
        drawing = drawing.substring(3);
        ++barLines;
        // One column less than the terminal has, so that a full line does not push the cursor past
        // the edge, where a carriage return could no longer reach its start.
        EXPECT_LE(drawing.length(), 79) << drawing;
        EXPECT_TRUE(drawing.contains("  block 1 of 2") || drawing.contains("  block 2 of 2")) << drawing;
        secondBlockNamed = secondBlockNamed || drawing.contains("block 2 of 2");

        // The status text after the block is one of the engine's whole, or
        // its first words and "...".
        const auto status = drawing.fromFirstOccurrenceOf(" of 2", false, false).trimStart();
        // Nothing is cut in these cases: there is no status, or it shows the time left, or the
        // whole text had room.
        if (status.isEmpty() || status.contains(" left  ") || texts.contains(status))
            continue;
        ASSERT_TRUE(status.endsWith("...")) << drawing;
        const auto words = status.dropLastCharacters(3);
        bool isStart = words.isEmpty();
        // A text may be cut only where a space follows. From "Now Updating...(100%)", "Now..."
        // passes because the character at 3 is a space, while "Now Upd..." fails because the one
        // at 7 is an "a". Dots alone are allowed too, when not even the first word had room.
        for (const auto& text : texts)
            isStart = isStart || (text.startsWith(words) && text[words.length()] == ' ');
        EXPECT_TRUE(isStart) << "cut inside a word: " << drawing;
    }
    // Guards the loop, which would prove nothing if no drawing had been recognised.
    EXPECT_GT(barLines, 5);
    EXPECT_TRUE(secondBlockNamed);
}
} // namespace

TEST_F(NelUpdateTest, AReaderOfTheTraceThatPausesHoldsUpNothing)
{
    // Enough packets that their trace fills a pipe long before the end, and
    // fast clock, each byte a trace line: with the trace written in line with
    // the exchange, the update waits for the reader, and the answers that came
    // meanwhile are judged late.
    const std::vector<SystemFileBlock> large{testBlock(patternData(192 * 1024, 3), 0, 1)};
    const auto largeFile = writeSystemFile(large, "large.nlb");
    const auto result =
        runNelUpdateEmulatedReadLate(largeFile.getParentDirectory(),
                                     {"--system-file", largeFile.getFullPathName(), "--timing-clock", "300"},
                                     {"install", largeFile.getFullPathName(), "--yes"}, 10);

    // The trace of this run is very long, so a failure shows only the last 2000 characters.
    EXPECT_EQ(result.exitCode, 0) << result.standardError.getLastCharacters(2000);
    EXPECT_EQ(bytesOf(result.memory), dataOf(large));
    EXPECT_THAT(result.standardOutput.toStdString(),
                HasSubstr("textout: The update has been completed successfully!\n"));
    // F8 is the MIDI timing clock. Finding it in the trace shows that the clock bytes really came
    // in between the answers and were let through.
    EXPECT_THAT(result.standardOutput.toStdString(), HasSubstr("[Receive] PASSED 1 bytes: F8\n"));

    // The whole exchange took place while the reader still slept.
    ASSERT_FALSE(result.received.isEmpty());
    // Takes the number after "received " in a line of the device's record. getDoubleValue stops at
    // the first character that is no longer part of it.
    const auto timeOf = [](const juce::String& line)
    { return line.fromFirstOccurrenceOf("received ", false, false).getDoubleValue(); };
    // The times are in milliseconds, so the first and last message must lie less than ten seconds
    // apart, the time the reader sleeps. An exchange held up by the full pipe would take longer.
    EXPECT_LT(timeOf(result.received[result.received.size() - 1]) - timeOf(result.received[0]), 10000.0);
}

namespace
{
/** Each piece of what a terminal showed between line ends and carriage
    returns, without the erasure that may begin it. */
juce::StringArray terminalPieces(const juce::String& shown)
{
    juce::StringArray pieces;
    // A terminal shows a line end as "\r\n". Making it a single character first keeps it from
    // leaving an empty piece between the two.
    pieces.addTokens(shown.replace("\r\n", "\n"), "\r\n", {});
    for (auto& piece : pieces)
        if (piece.startsWith("\033[K"))
            piece = piece.substring(3);
    return pieces;
}
} // namespace

// A person at a terminal sees the bar and the texts; the trace, which would
// land inside the redrawn bar, stays in the log unless asked for, and then
// the bar makes way for each write of it.
TEST_F(NelUpdateTest, OnOneTerminalTheTraceStaysInTheLogUnlessAskedForAndNeverLandsInTheBar)
{
    blocks = {testBlock(patternData(8192, 1), 0, 1), testBlock(patternData(4096, 2), 8192, 2)};
    file = writeSystemFile(blocks, "update.nlb");
    // The slow answers stretch the update, so that the bar and the trace have time to get in each
    // other's way.
    const juce::StringArray device{"--system-file", file.getFullPathName(), "--reply-delay", "2"};

    const auto quiet =
        runNelUpdateEmulatedOnOneTerminal(folder, device, {"install", file.getFullPathName(), "--yes"}, 80);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.standardError;
    EXPECT_EQ(bytesOf(quiet.memory), dataOf(blocks));
    EXPECT_THAT(quiet.standardError.toStdString(),
                HasSubstr("The update has been completed successfully!\r\n"));
    // Both streams share one terminal here, so standardError holds all that was shown. The trace
    // must be missing from it but present in the log, which shows that it was held back and not
    // lost.
    EXPECT_THAT(quiet.standardError.toStdString(), testing::Not(HasSubstr("textout: ")));
    EXPECT_THAT(quiet.log.toStdString(), HasSubstr("textout: The update has been completed successfully!"));

    const auto traced = runNelUpdateEmulatedOnOneTerminal(
        folder, device, {"install", file.getFullPathName(), "--yes", "--trace"}, 80);
    EXPECT_EQ(traced.exitCode, 0) << traced.standardError;
    int traceLines = 0;
    int barLines = 0;
    for (const auto& piece : terminalPieces(traced.standardError))
    {
        // indexOf gives 0 at the start of a piece and -1 when the text is absent, and both are
        // fine. A value above 0 would mean that trace text was written behind something else on
        // the same line.
        EXPECT_LE(piece.indexOf("textout: "), 0) << "a trace line inside another line: " << piece;
        EXPECT_LE(piece.indexOf("PutTextMain"), 0) << "a trace line inside another line: " << piece;
        traceLines += piece.startsWith("textout: ") ? 1 : 0;
        barLines += piece.startsWith("[") ? 1 : 0;
    }
    EXPECT_GT(traceLines, 10);
    EXPECT_GT(barLines, 5);
    // The bar is drawn again after the trace: its last drawing comes after the last trace line.
    const auto shown = traced.standardError;
    // The last full bar has to come after the last trace line. Otherwise the trace would have
    // wiped the bar away and left the screen without it.
    EXPECT_GT(shown.lastIndexOf("] 100%"), shown.lastIndexOf("textout: "));
}

TEST_F(NelUpdateTest, ARefusedFileSaysWhyWithItsBlockAndOffsetAndTheVerdictOnce)
{
    auto cut = systemFileBytes(blocks);
    // The file shrinks from 2048 to 1948 bytes. The second block's header, at 1280 to 1535, is
    // still whole, but its 512 bytes of data are not, so the refusal names block 2 and the offset
    // where that block starts.
    cut.resize(cut.size() - 100);
    struct Case
    {
        const char* name;
        juce::File file;
        std::string reason;
    };
    const Case cases[] = {
        {"cut short", writeTestFile(cut, "cut.nlb"),
         "block 2 at offset 1280: Filesize Error(shorter than header parameter)."},
        {"no system file", writeTestFile({'h', 'e', 'l', 'l', 'o', '\n'}, "somefile.txt"),
         "block 1 at offset 0: Error - Header length is too short."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto plain = run({}, {"install", "--yes", c.file.getFullPathName()});
        EXPECT_EQ(plain.exitCode, 14);
        EXPECT_TRUE(plain.received.isEmpty());
        const auto shown = plain.standardError.toStdString();
        EXPECT_THAT(shown, HasSubstr("System file:     " + c.file.getFullPathName().toStdString() + "\n"));
        // The version stays blank because a refused file gives none. One string fixes the order:
        // reason first, then the verdict, then where the log is.
        EXPECT_THAT(shown, HasSubstr("Latest Version:  \nReason: " + c.reason +
                                     "\nCommunication Error (E04)\nLog: "));
        // The first and the last place are the same only if the text occurs once. That it occurs
        // at all is settled by the expectation above.
        EXPECT_EQ(plain.standardError.indexOf("Communication Error (E04)"),
                  plain.standardError.lastIndexOf("Communication Error (E04)"))
            << "the verdict is said once";
        EXPECT_THAT(plain.log.toStdString(), HasSubstr("System file refused: " + c.reason + "\n"));

        const auto json = run({}, {"install", "--yes", "--json", c.file.getFullPathName()});
        // Taken as a copy, because the list of lines is a temporary that is gone at the end of
        // this statement.
        const auto result = json.jsonLines().back();
        EXPECT_EQ(result["outcome"].toString(), "E04");
        EXPECT_EQ(result["text"].toString(), "Communication Error (E04)");
        EXPECT_EQ(result["reason"].toString().toStdString(), c.reason);
    }
}

// A check installs nothing: it ends with its verdict's own word and text.
TEST_F(NelUpdateTest, CheckEndsWithItsVerdictsOwnOutcomeAndText)
{
    struct Case
    {
        const char* installedVersion;
        const char* outcome;
        int exitCode;
        const char* text;
    };
    // The file holds 1.02. Against 1.00 an update is offered and the code is 0; against 1.02 there
    // is nothing to do and it is 3, the same code that install gives.
    const Case cases[] = {
        {"1.00", "updateOffered", 0, "An update is offered."},
        {"1.02", "alreadyInstalled", 3, "This version is already installed."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.outcome);
        const auto json =
            run({"--installed-version", c.installedVersion}, {"check", file.getFullPathName(), "--json"});
        EXPECT_EQ(json.exitCode, c.exitCode);
        const auto result = json.jsonLines().back();
        EXPECT_EQ(result["event"].toString(), "result");
        EXPECT_EQ(result["outcome"].toString(), c.outcome);
        EXPECT_EQ(static_cast<int>(result["exitCode"]), c.exitCode);
        EXPECT_EQ(result["text"].toString(), c.text);
        // Neither outcome is a failure, so there is no reason to give, not even when the version
        // is already there.
        EXPECT_TRUE(result["reason"].isVoid());
        EXPECT_EQ(json.jsonEvent("check")["text"].toString(), c.text);

        const auto plain =
            run({"--installed-version", c.installedVersion}, {"check", file.getFullPathName()});
        EXPECT_EQ(plain.standardError.indexOf(c.text), plain.standardError.lastIndexOf(c.text))
            << "said once";
        // The verdict is the last thing said before the log is named, so a reader finds it at the
        // end.
        EXPECT_THAT(plain.standardError.toStdString(), HasSubstr(std::string(c.text) + "\nLog: "));
    }
}

TEST_F(NelUpdateTest, AFileGivenIsNamedWhenTheCheckStopsBeforeIt)
{
    const auto given = folder.getChildFile("somefile.txt");
    // The contents would be refused with E04 if they were read. Code 11 below therefore shows that
    // the missing port was found first, and the message must not suggest that the file was looked
    // at.
    given.replaceWithText("hello\n");

    const auto result = run({"--port-name", "Another Device"}, {"install", "--yes", given.getFullPathName()});

    EXPECT_EQ(result.exitCode, 11);
    const auto shown = result.standardError.toStdString();
    EXPECT_THAT(shown, HasSubstr("System file:     " + given.getFullPathName().toStdString() +
                                 " (not read: the check stopped before the file)\n"));
    EXPECT_EQ(result.standardError.indexOf("Communication Error (E01)"),
              result.standardError.lastIndexOf("Communication Error (E01)"));
    // Ports are listed: this is no missing MIDI system.
    EXPECT_THAT(shown, testing::Not(HasSubstr("No MIDI system")));
}

// Only a machine without an ALSA sequencer shows it; others skip.
TEST_F(NelUpdateTest, WithoutASequencerOneLineSaysSoAndTheLibrarysLinesGoToTheLog)
{
    if (juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer";

    const std::string line =
        "No MIDI system is available: this machine has no ALSA sequencer (/dev/snd/seq is "
        "missing); load it with \"sudo modprobe snd-seq\"";
    // Runs the program without an emulated device, so that it meets the machine's own MIDI system.
    const auto check = runProductNelUpdate(folder, {"check", file.getFullPathName()});
    EXPECT_EQ(check.exitCode, 11);
    // The ALSA library writes its own complaints; they must not reach the user's screen, but they
    // are kept in the log, marked "[MIDI]".
    EXPECT_THAT(check.standardError.toStdString(), testing::Not(HasSubstr("ALSA lib")));
    EXPECT_THAT(check.standardError.toStdString(), HasSubstr("\nReason: " + line));
    EXPECT_THAT(check.standardError.toStdString(), HasSubstr("\nCommunication Error (E01)\nLog: "));
    EXPECT_THAT(check.log.toStdString(), HasSubstr("[MIDI] ALSA lib "));
    const auto json = runProductNelUpdate(folder, {"check", file.getFullPathName(), "--json"});
    // Only the beginning is compared, so the reason may go on after this sentence.
    EXPECT_THAT(json.jsonLines().back()["reason"].toString().toStdString(), testing::StartsWith(line));

    const auto ports = runProductNelUpdate(folder, {"ports"});
    // An empty machine is an answer to "ports" and not a failure, so the code is 0 and the
    // explanation goes to standard output, in place of the list.
    EXPECT_EQ(ports.exitCode, 0);
    EXPECT_THAT(ports.standardError.toStdString(), testing::Not(HasSubstr("ALSA lib")));
    // Cuts off the closing hint in brackets, so that everything before it can be compared exactly.
    EXPECT_EQ(ports.standardOutput.upToFirstOccurrenceOf("(see", false, false).toStdString(),
              line + ", then run again ");
    EXPECT_EQ(juce::StringArray::fromLines(ports.standardOutput.trimEnd()).size(), 1);
}

// The manual page is made from --help: every command and option is in it.
TEST_F(NelUpdateTest, HelpGivesEveryCommandsOptionsAndTheExitCodes)
{
    const auto help = run({}, {"--help"});

    EXPECT_EQ(help.exitCode, 0);
    const auto text = help.standardOutput.toStdString();
    // The spaces around the options belong to the expected text: they match an entry at the start
    // of its row with the description after it, and not a mention of the option inside some
    // sentence.
    for (const char* expected : {"Usage: nelupdate COMMAND",
                                 "Options of ports:",
                                 "Options of check:",
                                 "Options of install:",
                                 "  FILE  ",
                                 "  --port TEXT  ",
                                 "  --json  ",
                                 "  --device KEY  ",
                                 "  --log FILE  ",
                                 "  --all  ",
                                 "  -y, --yes  ",
                                 "  --trace  ",
                                 "  -h, --help  ",
                                 "  --version  ",
                                 "(not with --device or --log)",
                                 "  --no-verify  ",
                                 "Streams:",
                                 "Exit codes:",
                                 "   14  E04: ",
                                 "    6  the device took every",
                                 "    7  the device took every",
                                 "  130  "})
        EXPECT_THAT(text, HasSubstr(expected));
    // Each option under the command that takes it.
    const auto install = text.substr(text.find("Options of install:"));
    // The part for install ends at the heading of the common options. Without that limit, an
    // option listed further down would count as one of install's own.
    EXPECT_THAT(install.substr(0, install.find("Options of every command:")), HasSubstr("  -y, --yes  "));
    // The second argument of substr is a length, hence the difference of the two positions. It
    // relies on check being described before install.
    const auto check = text.substr(text.find("Options of check:"),
                                   text.find("Options of install:") - text.find("Options of check:"));
    EXPECT_THAT(check, testing::Not(HasSubstr("--yes")));
}
