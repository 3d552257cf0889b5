/*
 * Exercises the run log against real files: a test writes into a fresh temporary folder, reads the
 * file back as raw lines and compares them with what it wrote. Facts and port lists are expected
 * in the file at once, while trace lines are held until the trace begins and then arrive with the
 * next fact, within an interval, at a sync or at the close. A test that reads trace lines
 * therefore has to bring about one of these first. Failures are read from a redirected standard
 * error, and disk syncs as differences of a counter read before and after.
 */
#include "FsyncCount.h"

#include "core/RunLog.h"
#include "core/Version.h"
#include "support/FullDisk.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

/** A folder of the test's own, removed at its end. */
class RunLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("runlog");
        ASSERT_TRUE(folder.createDirectory());
    }
    // Runs after the test body has returned, so a log that is a local of the test is already
    // closed when its folder goes.
    void TearDown() override { folder.deleteRecursively(); }

    /** The file's lines, each as its bytes. */
    static std::vector<std::string> linesOf(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        std::vector<std::string> lines;
        std::string line;
        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            const char c = static_cast<char>(bytes[i]);
            // Only a line feed ends a line, so a carriage return would stay in it and show in a
            // comparison. The exchange hands the line over and leaves an empty one to fill.
            if (c == '\n')
                lines.push_back(std::exchange(line, {}));
            else
                line += c;
        }
        // Bytes after the last line feed are not returned but fail the test here, so each caller
        // also checks that the file ends with a whole line.
        EXPECT_TRUE(line.empty()) << "the last line has no line end";
        return lines;
    }

    /** The lines after the opening's three. */
    static std::vector<std::string> bodyOf(const juce::File& file)
    {
        auto lines = linesOf(file);
        // The smaller of the two counts keeps the end of the range inside the vector: a file of
        // two lines gives an empty body instead of an erase past its end.
        lines.erase(lines.begin(), lines.begin() + std::min<size_t>(3, lines.size()));
        return lines;
    }

    juce::File folder;
};

/** What the code under test writes on standard error meanwhile, read from a file. */
class StandardErrorCapture
{
public:
    StandardErrorCapture() : file(juce::File::createTempFile("stderr"))
    {
        std::fflush(stderr);
        saved = dup(2);
        const int fd = open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirecting the descriptor itself catches writes made through stderr as well as those
        // made straight to descriptor 2. The file stays open through 2 once fd is closed.
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorCapture()
    {
        restore();
        file.deleteFile();
    }
    juce::StringArray lines()
    {
        // Ends the capture before it reads: the buffer is flushed to the file, and whatever is
        // written later goes to the real standard error, so call this once the code under test is
        // done.
        restore();
        juce::StringArray result;
        result.addLines(file.loadFileAsString());
        result.removeEmptyStrings();
        return result;
    }

private:
    void restore()
    {
        // Both lines and the destructor come here; the second call finds saved at -1 and must not
        // put back a closed descriptor.
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }

    juce::File file;
    int saved = -1;
};

// The stamp and its space take 13 characters (8 for the time, 1 for the point, 3 for the
// milliseconds, 1 for the space), the number the tests cut off or compare with.
const char* const stampedLine = "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9][0-9] ";
} // namespace

TEST_F(RunLogTest, OpensWithProgramVersionStartAndSystemInAFileNamedByTheTime)
{
    RunLog log(folder, "Tool");
    ASSERT_TRUE(log.isWriting());
    EXPECT_EQ(log.getFile().getParentDirectory(), folder);
    EXPECT_THAT(
        log.getFile().getFileName().toStdString(),
        MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9]-[0-5][0-9]-[0-6][0-9]-[0-9][0-9][0-9]_"
                     "[0-9]+\\.log"));

    const auto lines = linesOf(log.getFile());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("Tool ") + getVersionString());
    EXPECT_THAT(lines[1], MatchesRegex("Started: 20[0-9-]+T[0-9:.]+(Z|[+-][0-9:]+)"));
    EXPECT_EQ(lines[2], "Operating system: " + juce::SystemStats::getOperatingSystemName().toStdString() +
                            (juce::SystemStats::isOperatingSystem64Bit() ? ", 64-bit" : ", 32-bit"));
}

TEST_F(RunLogTest, MakesAMissingFolderAndAFileOfItsOwnForARunOfTheSameMillisecond)
{
    const auto logs = folder.getChildFile("state/NelSystemUpdater/logs");
    // None of the three folder levels exists yet. The second log opens while the first is still
    // open and perhaps in the same millisecond, so the time alone cannot be counted on to tell the
    // files apart.
    RunLog first(logs, "Tool");
    RunLog second(logs, "Tool");
    ASSERT_TRUE(first.isWriting());
    ASSERT_TRUE(second.isWriting());
    EXPECT_NE(first.getFile(), second.getFile());
    EXPECT_EQ(logs.getNumberOfChildFiles(juce::File::findFiles), 2);
}

TEST_F(RunLogTest, TraceLinesAreHeldUntilTheTraceBeginsThenStampedAndKeptByteForByteButControls)
{
    RunLog log(folder, "Tool");
    log.writeTraceLine("PutTextMain1 (0:200): Name :");
    // The bytes test both sides of the rule: 0xE9 is above the control range and stays one byte,
    // 0x01 becomes the four characters \x01.
    log.writeTraceLine(std::string("name \xE9\x01 end"));
    // Written third but expected first: a fact does not wait for the trace, and the two held lines
    // follow it once beginTrace is called.
    log.writeFact("Fact", "before the trace");
    log.beginTrace();
    log.writeTraceLine("");
    log.writeFact("Outcome", "after");

    const auto body = bodyOf(log.getFile());
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[0], "Fact: before the trace");
    EXPECT_THAT(body[1], MatchesRegex(std::string(stampedLine) + "PutTextMain1 \\(0:200\\): Name :"));
    // A control character is written as its code, so that it cannot break the line.
    EXPECT_EQ(body[2].substr(13), std::string("name \xE9\\x01 end"));
    EXPECT_THAT(body[2], MatchesRegex(std::string(stampedLine) + ".*"));
    EXPECT_EQ(body[3].size(), 13u) << "an empty trace line keeps its stamp";
    EXPECT_EQ(body[4], "Outcome: after");
}

TEST_F(RunLogTest, EachTraceLineIsStampedWithTheLocalTimeItWasWrittenAtAcrossSeconds)
{
    // Lines for a little over a second: the stamp's seconds change under way.
    struct Written
    {
        juce::Time before, after;
    };
    std::vector<Written> written;
    juce::File file;
    {
        RunLog log(folder, "Tool");
        log.beginTrace();
        const auto start = juce::Time::getCurrentTime();
        // Longer than one second, so the loop crosses at least one change of second wherever it
        // starts; with 7 ms of sleep a turn it writes no more than about 158 lines.
        while (juce::Time::getCurrentTime() - start < juce::RelativeTime::milliseconds(1100))
        {
            Written times;
            times.before = juce::Time::getCurrentTime();
            log.writeTraceLine("line");
            times.after = juce::Time::getCurrentTime();
            written.push_back(times);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        file = log.getFile();
    }

    // Milliseconds of the local day, as the stamp and the clock give them.
    const auto ofDay = [](const std::string& stamp)
    {
        int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
        // Four numbers must be read; what follows them is ignored, so a whole log line can be
        // passed. 01:02:03.004 gives (62 * 60 + 3) * 1000 + 4 = 3723004.
        EXPECT_EQ(std::sscanf(stamp.c_str(), "%2d:%2d:%2d.%3d", &hours, &minutes, &seconds, &milliseconds), 4)
            << stamp;
        return ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
    };
    const auto clockOfDay = [&ofDay](juce::Time time)
    {
        return ofDay(time.formatted("%H:%M:%S.").toStdString() +
                     juce::String(time.getMilliseconds()).paddedLeft('0', 3).toStdString());
    };
    constexpr int dayMs = 24 * 60 * 60 * 1000;

    const auto body = bodyOf(file);
    ASSERT_EQ(body.size(), written.size());
    std::set<std::string> secondsSeen;
    for (size_t i = 0; i < body.size(); ++i)
    {
        ASSERT_THAT(body[i], MatchesRegex(std::string(stampedLine) + "line"));
        // Within the span the line was written in (a span across midnight wraps).
        const int from = clockOfDay(written[i].before);
        // Adding a day before the remainder keeps the difference from going negative: from
        // 86399990 to 5 is 15 ms. A stamp earlier than from therefore comes out as nearly a whole
        // day and fails the comparison with span.
        const int span = (clockOfDay(written[i].after) - from + dayMs) % dayMs;
        EXPECT_LE((ofDay(body[i]) - from + dayMs) % dayMs, span) << "line " << i << ": " << body[i];
        secondsSeen.insert(body[i].substr(0, 8));
    }
    EXPECT_GE(secondsSeen.size(), 2u);
}

TEST_F(RunLogTest, ANameWithALineBreakOrAnEscapeStaysOnItsOwnLine)
{
    RunLog log(folder, "Tool");
    // Unescaped, the line feed would let "Fake: line" pass for a fact of its own, and the escape
    // byte would reach a terminal that shows the log.
    log.writeFact("System file", "/tmp/a\nFake: line\x1b[2J.nlb");
    log.writePortList("MIDI inputs", {"port\r\nOutcome: installed"});

    const auto body = bodyOf(log.getFile());
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0], "System file: /tmp/a\\x0AFake: line\\x1B[2J.nlb");
    EXPECT_EQ(body[2], "  0: port\\x0D\\x0AOutcome: installed");
}

TEST_F(RunLogTest, NamesAreTheStartInUniversalTimeWhateverTheZone)
{
    // Fourteen hours ahead of UTC: a local time would show another hour, or day.
    const char* const previous = std::getenv("TZ");
    // Copied because setenv may change or free the text getenv pointed to; after that, previous
    // serves only to tell an unset TZ from a set one.
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("TZ", "<+14>-14", 1);
    ::tzset();
    const auto before = juce::Time::getCurrentTime();
    RunLog log(folder, "Tool");
    previous != nullptr ? ::setenv("TZ", kept.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();

    const auto name = log.getFile().getFileName();
    const std::time_t seconds = static_cast<std::time_t>(before.toMilliseconds() / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char expected[32] = {};
    // Stops at the hour, since the log opens a little after before was taken. tm_year counts from
    // 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(expected, sizeof(expected), "%04d-%02d-%02d_%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour);
    EXPECT_TRUE(name.startsWith(expected)) << name << " for " << expected;
}

TEST_F(RunLogTest, HeldLinesAreWrittenWhenTheLogClosesWithoutATrace)
{
    juce::File file;
    {
        RunLog log(folder, "Tool");
        log.writeTraceLine("only line");
        file = log.getFile();
    }
    const auto body = bodyOf(file);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_THAT(body[0], testing::EndsWith(" only line"));
}

TEST_F(RunLogTest, PortListsNumberEveryNameAndSayNoneWhenEmpty)
{
    RunLog log(folder, "Tool");
    // The empty name keeps its place and number, so the numbers after it still match the positions
    // in the list.
    log.writePortList("MIDI inputs", {"Port A", "", "2- NEL 2ch Audio Device"});
    log.writePortList("MIDI outputs", {});

    EXPECT_THAT(bodyOf(log.getFile()), ElementsAre("MIDI inputs:", "  0: Port A", "  1: ",
                                                   "  2: 2- NEL 2ch Audio Device", "MIDI outputs: none"));
}

TEST_F(RunLogTest, FileFactsGiveThePathSizeAndSha256OrThatTheFileCannotBeRead)
{
    const auto known = folder.getChildFile("abc.nlb");
    ASSERT_TRUE(known.replaceWithText("abc"));
    const auto empty = folder.getChildFile("empty.nlb");
    ASSERT_TRUE(empty.create());
    const auto missing = folder.getChildFile("missing.nlb");

    RunLog log(folder.getChildFile("logs"), "Tool");
    juce::MemoryBlock knownBytes;
    ASSERT_TRUE(known.loadFileAsData(knownBytes));
    // An empty block and a null pointer mean different things: the first is a file of 0 bytes with
    // a size and a digest, the second one whose content could not be loaded, which gets a single
    // line.
    const juce::MemoryBlock emptyBytes;
    log.writeFileFacts("System file", known, &knownBytes);
    log.writeFileFacts("System file", empty, &emptyBytes);
    log.writeFileFacts("System file", missing, nullptr);

    const auto path = [](const juce::File& f) { return f.getFullPathName().toStdString(); };
    EXPECT_THAT(
        bodyOf(log.getFile()),
        ElementsAre("System file: " + path(known), "System file size: 3 bytes",
                    "System file SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                    "System file: " + path(empty), "System file size: 0 bytes",
                    "System file SHA-256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                    "System file: " + path(missing) + " (cannot be read)"));
}

TEST_F(RunLogTest, ANewRunKeepsTheNewestTwentyLogsAndLeavesOtherFilesAlone)
{
    // 25 runs of other processes, one a minute, and files that are not run logs.
    for (int minute = 0; minute < 25; ++minute)
        ASSERT_TRUE(folder
                        .getChildFile(juce::String::formatted("2020-01-01_10-%02d-00-000_%d.log", minute,
                                                              100 + 7 * minute))
                        .replaceWithText("old run\n"));
    // Each misses the pattern in its own way: one has the ending but not the time, one the time
    // but not the ending, README neither.
    const juce::StringArray others{"notes.log", "2020-01-01_09-00-00-000_1.txt", "README"};
    for (const auto& name : others)
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("keep\n"));

    RunLog log(folder, "Tool");
    ASSERT_TRUE(log.isWriting());

    juce::StringArray kept;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
        kept.add(file.getFileName());
    kept.sort(false);

    juce::StringArray expected(others);
    expected.add(log.getFile().getFileName());
    // The new log counts among the twenty, which leaves 19 of the 25 old ones: minutes 6 to 24.
    // Minutes 0 to 5, the six oldest, are removed.
    for (int minute = 6; minute < 25; ++minute)
        expected.add(juce::String::formatted("2020-01-01_10-%02d-00-000_%d.log", minute, 100 + 7 * minute));
    expected.sort(false);
    EXPECT_EQ(kept, expected);
}

TEST_F(RunLogTest, AFolderThatCannotBeMadeIsSaidOnceOnStandardErrorAndNothingElseChanges)
{
    // A regular file where a folder of the path should be: no process, not
    // even one of the super-user, can make the folder.
    const auto blocker = folder.getChildFile("state");
    ASSERT_TRUE(blocker.replaceWithText("a file"));

    // Has to start before the log is made, since it is the constructor that fails.
    StandardErrorCapture capture;
    {
        RunLog log(blocker.getChildFile("NelSystemUpdater/logs"), "Tool");
        EXPECT_FALSE(log.isWriting());
        EXPECT_EQ(log.getFile(), juce::File());
        log.writeFact("Fact", "value");
        log.writePortList("MIDI inputs", {"A"});
        log.writeTraceLine("line");
        log.beginTrace();
        log.writeTraceLine("line");
    }
    const auto errors = capture.lines();
    ASSERT_EQ(errors.size(), 1) << errors.joinIntoString("\n");
    EXPECT_THAT(errors[0].toStdString(), StartsWith("Tool: the log of this run cannot be written ("));
    EXPECT_THAT(errors[0].toStdString(), HasSubstr(blocker.getFullPathName().toStdString()));
    EXPECT_EQ(blocker.loadFileAsString(), "a file");
}

// A disk that fills during the run: the first write it refuses ends the log,
// said once on standard error and kept apart (the path, the reason) for a
// window that must shorten the path; the lines before it stay in the file.
struct LaterFailure
{
    const char* name;
    bool partOfAWrite;  // the disk takes part of a write (a size limit), or none (full)
    const char* reason; // null: any, but one
};

std::ostream& operator<<(std::ostream& stream, const LaterFailure& c)
{
    return stream << c.name;
}

class ALaterWrite : public RunLogTest, public testing::WithParamInterface<LaterFailure>
{
};

TEST_P(ALaterWrite, ThatFailsEndsTheLogSaidOnceWithTheFileAndItsReason)
{
#if !JUCE_LINUX
    GTEST_SKIP() << "a full disk is made with /dev/full";
#endif
    const auto& c = GetParam();
    StandardErrorCapture capture;
    RunLog log(folder, "Tool");
    // Enough before the failure that the line on standard error (a file here
    // too) stays below a size limit set at the log's end.
    for (int i = 0; i < 20; ++i)
        log.writeFact("Before " + juce::String(i), juce::String::repeatedString("kept ", 20));
    ASSERT_TRUE(log.isWriting());
    const auto sizeBefore = log.getFile().getSize();
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (c.partOfAWrite)
        {
            // The next fact takes 208 bytes with its line end, so the limit lets 10 of them
            // through and refuses the rest.
            limit = std::make_unique<FileSizeLimit>(sizeBefore + 10);
            ASSERT_TRUE(limit->isSet());
        }
        else
            ASSERT_TRUE(fillTheDiskUnder(log.getFile()));
        log.writeFact("After", std::string(200, 'x'));
    }
    log.writeFact("Later", "not written");
    log.sync();

    EXPECT_FALSE(log.isWriting());
    EXPECT_EQ(log.getFailedPath(), log.getFile().getFullPathName());
    ASSERT_TRUE(log.getFailureReason().isNotEmpty());
    if (c.reason != nullptr)
    {
        EXPECT_EQ(log.getFailureReason(), c.reason);
    }
    EXPECT_EQ(log.getFailure(), log.getFailedPath() + ": " + log.getFailureReason());

    const auto errors = capture.lines();
    ASSERT_EQ(errors.size(), 1) << errors.joinIntoString("\n");
    EXPECT_THAT(errors[0].toStdString(), HasSubstr("(" + log.getFailure().toStdString() + ")"));
    // With a size limit some of the 10 bytes may be in the file, so its size is compared for the
    // full disk only.
    if (!c.partOfAWrite)
    {
        EXPECT_EQ(log.getFile().getSize(), sizeBefore) << "nothing reached the file";
    }
    // Searched as text and not through linesOf, because part of the refused line may follow
    // without a line end.
    EXPECT_THAT(log.getFile().loadFileAsString().toStdString(),
                HasSubstr("Before 19: " + juce::String::repeatedString("kept ", 20).toStdString() + "\n"));
}

const LaterFailure laterFailures[] = {
    {"DiskFull", false, "No space left on device"},
    {"PartOfAWrite", true, nullptr},
};

// The name becomes part of the test's name, for which GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(RunLogTest, ALaterWrite, testing::ValuesIn(laterFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunLogTest, TheCurrentLogIsWhatWasLastSet)
{
    EXPECT_EQ(RunLog::getCurrent(), nullptr);
    RunLog log(folder, "Tool");
    RunLog::setCurrent(&log);
    EXPECT_EQ(RunLog::getCurrent(), &log);
    RunLog::setCurrent(nullptr);
    EXPECT_EQ(RunLog::getCurrent(), nullptr);
}

TEST_F(RunLogTest, TraceLinesReachTheFileWithinTheHandOverIntervalWithoutASync)
{
    RunLog log(folder, "Tool");
    log.beginTrace();
    const auto syncsBefore = getFsyncCount();
    log.writeTraceLine("first");
    log.writeTraceLine("second");

    // The loop below reads the file every 20 ms or so until both lines are there, and gives up at
    // the interval plus 1500 ms, so a log that never hands over fails the size check instead of
    // hanging.
    const auto due = juce::Time::getMillisecondCounter() + RunLog::handOverIntervalMs;
    // The margin is for a loaded machine; the interval is what is checked.
    while (bodyOf(log.getFile()).size() < 2 && juce::Time::getMillisecondCounter() < due + 1500)
        juce::Thread::sleep(20);

    const auto body = bodyOf(log.getFile());
    ASSERT_EQ(body.size(), 2u);
    EXPECT_THAT(body[0], testing::EndsWith(" first"));
    EXPECT_THAT(body[1], testing::EndsWith(" second"));
    EXPECT_EQ(getFsyncCount(), syncsBefore) << "handing over is not syncing";
}

TEST_F(RunLogTest, TheDiskIsSyncedOnlyWhenAskedAndAtTheEndNeverPerLine)
{
    juce::File file;
    const auto syncsBefore = getFsyncCount();
    {
        RunLog log(folder, "Tool");
        log.beginTrace();
        for (int i = 0; i < 2000; ++i)
            log.writeTraceLine("line " + std::to_string(i));
        log.writeFact("Fact", "among the lines");
        EXPECT_EQ(getFsyncCount(), syncsBefore);

        log.sync();
        EXPECT_EQ(getFsyncCount(), syncsBefore + 1);
        EXPECT_EQ(bodyOf(log.getFile()).size(), 2001u) << "a sync hands every line over first";
        log.sync();
        EXPECT_EQ(getFsyncCount(), syncsBefore + 1) << "nothing new, nothing to sync";

        // Gives the log's end something new to sync, which makes the second of the two syncs
        // counted below.
        log.writeTraceLine("last");
        file = log.getFile();
    }
    EXPECT_EQ(getFsyncCount(), syncsBefore + 2) << "the end syncs what came after";
    const auto body = bodyOf(file);
    ASSERT_EQ(body.size(), 2002u);
    EXPECT_THAT(body.back(), testing::EndsWith(" last"));
}

TEST_F(RunLogTest, ALogThatStopsBeingCurrentIsSyncedWithEveryLine)
{
    RunLog log(folder, "Tool");
    log.beginTrace();
    RunLog::setCurrent(&log);
    log.writeTraceLine("the run's last line");
    const auto syncsBefore = getFsyncCount();
    // The log stays open here, so the sync counted below comes from this call and not from the
    // destructor.
    RunLog::setCurrent(nullptr);

    EXPECT_EQ(getFsyncCount(), syncsBefore + 1);
    const auto body = bodyOf(log.getFile());
    ASSERT_EQ(body.size(), 1u);
    EXPECT_THAT(body[0], testing::EndsWith(" the run's last line"));
}

TEST_F(RunLogTest, AProgramThatCrashesLeavesTheLinesItHandedOver)
{
    const auto logs = folder.getChildFile("crash");
    // The block runs in a child process, and abort ends it without running the log's destructor,
    // so what the parent finds in the file got there by the fact's own write and the timed
    // hand-over.
    EXPECT_DEATH(
        {
            RunLog log(logs, "Tool");
            log.writeFact("Fact", "written at once");
            log.beginTrace();
            log.writeTraceLine("handed over within the interval");
            std::this_thread::sleep_for(std::chrono::milliseconds(RunLog::handOverIntervalMs + 500));
            std::abort();
        },
        "");

    const auto files = logs.findChildFiles(juce::File::findFiles, false, "*.log");
    ASSERT_EQ(files.size(), 1);
    const auto body = bodyOf(files[0]);
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[0], "Fact: written at once");
    EXPECT_THAT(body[1], testing::EndsWith(" handed over within the interval"));
}
