// What the run's log says of a check's outcome and an update's end, and that
// the engine's one trace point hands its lines to the run's log.

#include "engine/OutcomeLog.h"
#include "engine/StandardOutputTrace.h"

#include <gmock/gmock.h>

#include <algorithm>

using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

namespace
{
// Gives each test a RunLog of its own in a temporary folder. The tests write through the log or
// the trace point, then read the file back with body(), so they compare what reached the disk and
// not what the log holds in memory.
class OutcomeLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, so no folder exists here
        // until RunLog is given the path.
        folder = juce::File::createTempFile("outcomelog");
        log = std::make_unique<RunLog>(folder, "Tool");
        // A fatal failure in SetUp skips the test body, so no test goes on to read a log that
        // could not be opened.
        ASSERT_TRUE(log->isWriting());
    }
    void TearDown() override
    {
        // The order matters: setCurrent was handed a raw pointer in some tests, so it is cleared
        // before the log is destroyed, and the log is destroyed before its folder is deleted,
        // since an open file can block deletion on some platforms.
        RunLog::setCurrent(nullptr);
        log.reset();
        folder.deleteRecursively();
    }

    /** The lines after the opening's three. */
    std::vector<std::string> body() const
    {
        // Blank lines are dropped before the opening is skipped, so the three are counted in lines
        // with text. A log with nothing after its opening gives an empty vector.
        juce::StringArray lines;
        lines.addLines(log->getFile().loadFileAsString());
        lines.removeEmptyStrings();
        std::vector<std::string> result;
        for (int i = 3; i < lines.size(); ++i)
            result.push_back(lines[i].toStdString());
        return result;
    }

    juce::File folder;
    std::unique_ptr<RunLog> log;
};

/** An outcome as the check leaves it when it stops at the verdict given. */
DeviceCheckOutcome outcomeOf(CheckVerdict verdict, QueryResult query)
{
    // Filled in the order in which the check learns things, returning at the verdict's stage, so
    // whatever lies beyond it keeps its default. For example, noSystemFile returns with both ports
    // chosen and systemFile still empty.
    DeviceCheckOutcome outcome;
    outcome.verdict = verdict;
    outcome.query = query;
    outcome.inputNames = {"Port A", "NEL 2ch Audio Device"};
    if (verdict == CheckVerdict::noDevicePort)
        return outcome;

    outcome.outputNames = {"NEL 2ch Audio Device"};
    // The number is the port's place in the name list above it: 1 in inputNames, where "Port A"
    // comes first, and 0 in outputNames. The log prints both number and name, so the two must
    // agree.
    outcome.input = {1, "NEL 2ch Audio Device"};
    outcome.output = {0, "NEL 2ch Audio Device"};
    if (verdict == CheckVerdict::portOpenFailed || verdict == CheckVerdict::noSystemFile)
        return outcome;

    outcome.systemFile = juce::File("/nowhere/update.nlb");
    if (verdict == CheckVerdict::fileAnalysisFailed)
        return outcome;

    // Reached only by verdicts that come after a readable file. The product name is what the
    // identity lines quote as "the file's product NEL 2ch".
    outcome.targetName = "NEL 2ch";
    outcome.fileMajor = 1;
    outcome.fileMinor = 10;
    // The version answer comes after the identity; another product is known by it.
    if (query != QueryResult::noIdentity && query != QueryResult::identityRejected &&
        query != QueryResult::noVersion)
        outcome.deviceVersion = {true, 1, 5};
    return outcome;
}

// One row of the table: verdict and query go into outcomeOf, and the last three texts are what
// must follow the labels "Device identity: ", "Device version: " and "Check: " in the log.
struct VerdictCase
{
    // Becomes the suffix of the generated test's name, so it has to be unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    CheckVerdict verdict;
    QueryResult query;
    // Depends on verdict and query together: noIdentity reads "not asked" when the check stopped
    // before the question, but "no usable answer" under identityFailed.
    const char* identity;
    // The minor number is padded to two digits, so the version {true, 1, 5} from outcomeOf is
    // expected as "1.05". Without a version the text is "unknown".
    const char* version;
    const char* check;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
// messages, in place of a dump of the struct's bytes.
void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface is used because OutcomeLogTest already derives from testing::Test;
// TestWithParam would bring in a second copy of that base.
class VerdictLines : public OutcomeLogTest, public testing::WithParamInterface<VerdictCase>
{
};
} // namespace

TEST_P(VerdictLines, NameTheDevicesAnswerItsVersionAndTheVerdict)
{
    const auto& c = GetParam();
    writeCheckOutcome(*log, juce::File("/opt/updater"), outcomeOf(c.verdict, c.query));

    const auto lines = body();
    // The port and file lines differ from row to row, so only the three lines under test are
    // required. This matcher ignores order, which is why the last line is compared separately
    // below.
    EXPECT_THAT(
        lines, IsSupersetOf({std::string("Device identity: ") + c.identity,
                             std::string("Device version: ") + c.version, std::string("Check: ") + c.check}));
    // Stops the test before back() could be called on an empty vector.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), std::string("Check: ") + c.check) << "the verdict ends what the check wrote";
}

// The rows cover both verdicts that show no error and the codes E01 to E07. Silent, WrongAnswer
// and OtherProduct all end in E05, so the identity line is what tells them apart. NoVersion shows
// the reverse: the product is recognised while the version stays unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictLines,
    testing::Values(
        VerdictCase{"Offered", CheckVerdict::updateOffered, QueryResult::needsUpdate,
                    "the file's product NEL 2ch", "1.05", "update offered"},
        VerdictCase{"AlreadyInstalled", CheckVerdict::alreadyInstalled, QueryResult::upToDate,
                    "the file's product NEL 2ch", "1.05", "This version is already installed."},
        VerdictCase{"NoPort", CheckVerdict::noDevicePort, QueryResult::noIdentity, "not asked", "unknown",
                    "Communication Error (E01)"},
        VerdictCase{"PortsDidNotOpen", CheckVerdict::portOpenFailed, QueryResult::noIdentity, "not asked",
                    "unknown", "Communication Error (E02)"},
        VerdictCase{"NoFile", CheckVerdict::noSystemFile, QueryResult::noIdentity, "not asked", "unknown",
                    "Communication Error (E03)"},
        VerdictCase{"BrokenFile", CheckVerdict::fileAnalysisFailed, QueryResult::noIdentity, "not asked",
                    "unknown", "Communication Error (E04)"},
        VerdictCase{"Silent", CheckVerdict::identityFailed, QueryResult::noIdentity, "no usable answer",
                    "unknown", "Communication Error (E05)"},
        VerdictCase{"WrongAnswer", CheckVerdict::identityFailed, QueryResult::identityRejected,
                    "an answer that does not answer the request", "unknown", "Communication Error (E05)"},
        VerdictCase{"OtherProduct", CheckVerdict::identityFailed, QueryResult::otherProduct,
                    "another product than the file's NEL 2ch", "1.05", "Communication Error (E05)"},
        VerdictCase{"NoVersion", CheckVerdict::versionFailed, QueryResult::noVersion,
                    "the file's product NEL 2ch", "unknown", "Communication Error (E06)"},
        VerdictCase{"PreparationFailed", CheckVerdict::preparationFailed, QueryResult::preparationFailed,
                    "the file's product NEL 2ch", "1.05", "Communication Error (E07)"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// The trace line is written first but expected ninth, after the ports and the file. Trace that
// arrives before the outcome must therefore neither be lost nor stand at the top of the log.
TEST_F(OutcomeLogTest, PortsAndFileComeBeforeTheChecksTraceAndTheDeviceAfterIt)
{
    // The trace point has no log parameter and reaches this log only by its being the current one.
    RunLog::setCurrent(log.get());
    StandardOutputTrace::write("PutTextMain1 (0:200): Name :");
    writeCheckOutcome(*log, juce::File("/opt/updater"),
                      outcomeOf(CheckVerdict::noSystemFile, QueryResult::noIdentity));

    const auto lines = body();
    // Seven port lines, one file line, one trace line and three closing lines make 12. The fixed
    // count also makes the indexing below valid.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 7),
                ElementsAre("MIDI inputs:", "  0: Port A", "  1: NEL 2ch Audio Device", "MIDI outputs:",
                            "  0: NEL 2ch Audio Device", "MIDI input chosen: 1 NEL 2ch Audio Device",
                            "MIDI output chosen: 0 NEL 2ch Audio Device"));
    EXPECT_EQ(lines[7], "System file: none found in /opt/updater");
    // Twelve characters of digits, colons and dots fit a time such as 12:34:56.789. The pattern
    // leaves the time itself open, since it changes with each run.
    EXPECT_THAT(lines[8], testing::MatchesRegex("[0-9:.]{12} PutTextMain1 \\(0:200\\): Name :"));
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 9, lines.end()),
                ElementsAre("Device identity: not asked", "Device version: unknown",
                            "Check: Communication Error (E03)"));
}

TEST_F(OutcomeLogTest, ARefusedFileIsLoggedWithWhyJustBeforeTheVerdict)
{
    // This verdict leaves systemFile set but no product or version, as in a check that found a
    // file and could not use it.
    auto outcome = outcomeOf(CheckVerdict::fileAnalysisFailed, QueryResult::noIdentity);
    outcome.fileRefusal = "block 2 at offset 16640: Filesize Error(shorter than header parameter).";
    writeCheckOutcome(*log, juce::File("/opt/updater"), outcome);

    const auto lines = body();
    // size() is unsigned, so with fewer than two lines the subtraction below would wrap round to a
    // huge index.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "System file refused: block 2 at offset 16640: Filesize Error(shorter than header parameter).");
    EXPECT_EQ(lines.back(), "Check: Communication Error (E04)");
}

TEST_F(OutcomeLogTest, WithoutAnInputOfTheDeviceTheOutputsAreNotListed)
{
    // systemFile is empty here just as it is for noSystemFile, yet the expected text is "not
    // looked for" and not "none found in". The verdict has to decide the wording, because the
    // empty path cannot.
    writeCheckOutcome(*log, juce::File("/opt/updater"),
                      outcomeOf(CheckVerdict::noDevicePort, QueryResult::noIdentity));
    EXPECT_THAT(body(),
                IsSupersetOf({"MIDI outputs: not listed (no input of the device)", "MIDI input chosen: none",
                              "MIDI output chosen: none", "System file: not looked for"}));
}

TEST_F(OutcomeLogTest, AnUpdatesEndGivesItsResultTextsAndWhatTheUserIsToldOfAFailure)
{
    // All three ends go into one log and ElementsAre compares the whole body. That also proves an
    // absence: "Update shown: Failed to update!" follows only the stopped update, not the one
    // stopped at its first packet.
    writeUpdateEnd(*log, UpdateResult::installed, "Now Updating...(100%)",
                   "The update has been completed successfully!");
    writeUpdateEnd(*log, UpdateResult::stoppedAtFirstPacket, "Now Updating...", "Time out. Retry update.");
    writeUpdateEnd(*log, UpdateResult::stopped, "Now Updating...(15%)", "Rx Status Error : Hardware Error");

    EXPECT_THAT(body(),
                ElementsAre("Update: installed", "Update main text: Now Updating...(100%)",
                            "Update message: The update has been completed successfully!",
                            "Update: stopped during the first packet (counts as installed)",
                            "Update main text: Now Updating...", "Update message: Time out. Retry update.",
                            "Update: stopped", "Update main text: Now Updating...(15%)",
                            "Update message: Rx Status Error : Hardware Error",
                            "Update shown: Failed to update!"));
}

TEST_F(OutcomeLogTest, TheTracePointWritesNothingToALogThatIsNoLongerCurrent)
{
    RunLog::setCurrent(log.get());
    // No outcome is written in this test, so the trace is begun directly before the first line is
    // sent.
    log->beginTrace();
    StandardOutputTrace::write("first");
    RunLog::setCurrent(nullptr);
    StandardOutputTrace::write("second");

    const auto lines = body();
    // The exact count already rules out a second line, and ends the test before lines[0] if
    // nothing was written.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], testing::EndsWith(" first"));
    EXPECT_THAT(lines, Not(Contains(testing::EndsWith("second"))));
}

// The window's log and nelupdate's alike: the system files the check's
// search passed by are named after the one taken, in the search's order
// (what that order is, and that only "*.nlb" names count, is the search's
// own test); a file given alone passes nothing by. The log names what the
// outcome carries, not what the folder holds by the time it is written.
TEST_F(OutcomeLogTest, TheSystemFilesPassedByAreNamedAfterTheOneTaken)
{
    // A subfolder keeps these files apart from the log's own, and TearDown removes it along with
    // its parent.
    const auto searched = folder.getChildFile("beside");
    ASSERT_TRUE(searched.createDirectory().wasOk());
    // The folder holds more than the outcome will name, so a log that listed the folder itself
    // would show up as a mismatch.
    for (const char* name : {"c.nlb", "a.nlb", "b.nlb", "notes.txt", "d.nlb.bak"})
        ASSERT_TRUE(searched.getChildFile(name).replaceWithText("x"));
    auto outcome = outcomeOf(CheckVerdict::updateOffered, QueryResult::needsUpdate);
    outcome.systemFile = searched.getChildFile("a.nlb");
    juce::MemoryBlock bytes("x", 1);
    outcome.systemImage = std::make_shared<SystemFileImage>(SystemFileImage{outcome.systemFile, bytes});

    struct Case
    {
        juce::File searched;
        juce::Array<juce::File> passedBy;
        std::vector<std::string> lines;
    };
    const auto fileB = searched.getChildFile("b.nlb");
    const auto fileC = searched.getChildFile("c.nlb");
    // The first case lists c before b, so sorting by name would fail. The second gives the file
    // alone with an empty list, and nothing may be logged although b.nlb and c.nlb still lie
    // beside it.
    const Case cases[] = {
        {searched,
         {fileC, fileB},
         {"System file passed by: " + fileC.getFullPathName().toStdString(),
          "System file passed by: " + fileB.getFullPathName().toStdString()}},
        {outcome.systemFile, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.searched.getFullPathName());
        // A new log for each case, so body() returns that case's lines only. No current log is set
        // in this test, so replacing it leaves no stale pointer behind.
        log = std::make_unique<RunLog>(folder, "Tool");
        outcome.systemFilesPassedBy = c.passedBy;
        writeCheckOutcome(*log, c.searched, outcome);
        const auto lines = body();
        std::vector<std::string> passedBy;
        for (const auto& line : lines)
            if (line.rfind("System file passed by", 0) == 0)
                passedBy.push_back(line);
        // Comparing whole vectors checks the order and, for the second case, that there are no
        // such lines.
        EXPECT_EQ(passedBy, c.lines);
        // After the taken file, before what the device said.
        const auto taken = std::find(lines.begin(), lines.end(),
                                     "System file: " + outcome.systemFile.getFullPathName().toStdString());
        const auto device =
            std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.rfind("Device identity", 0) == 0; });
        ASSERT_NE(taken, lines.end());
        for (const auto& line : c.lines)
        {
            // A line that is missing gives end(), which cannot come before device, so it fails the
            // same expectation as a misplaced one.
            const auto at = std::find(lines.begin(), lines.end(), line);
            EXPECT_TRUE(taken < at && at < device) << line;
        }
    }
}
