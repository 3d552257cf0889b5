/*
 * Checks how StandardOutputTrace gets queued lines out: when they leave, in how many writes, whole
 * and in order, and that hidden lines still reach the log. The usual path is to open a capture,
 * queue lines with write(), release them with passOn() or flush(), and compare the joined records
 * once end() has given standard output back. Timings are judged against longestHoldMs, the time a
 * line may wait when nobody passes it on. The terminal sharer, the shown switch and the current
 * RunLog are set through static calls and outlive a test, so a test that changes one sets it back.
 */
#include "StandardOutputCapture.h"

#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"

#include <gmock/gmock.h>

#include "core/RunLog.h"

#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

using testing::ElementsAre;

namespace
{
constexpr int reachesTheReaderWithinMs = 1000;
} // namespace

TEST(StandardOutputTrace, QueuedLinesWaitForThePassOnThenGoOutInOneWrite)
{
    StandardOutputCapture capture;
    // Taken before the first write, so a wait measured from here is at least as long as the line's
    // real one and the lower bound below cannot fail by rounding the hold down.
    const double queuedAt = StandardOutputCapture::nowMs();
    StandardOutputTrace::write("[Send] first");
    StandardOutputTrace::write("textout: second");
    StandardOutputTrace::write("PutTextMain2 (0:0): third");
    // Long enough for a writer woken by each line to have written them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double passedOnAt = StandardOutputCapture::nowMs();
    StandardOutputTrace::passOn();
    const std::string expected = "[Send] first\ntextout: second\nPutTextMain2 (0:0): third\n";
    // The result can go unused: if bytes are missing, the comparison of the joined text fails
    // anyway.
    capture.awaitBytes(expected.size(), reachesTheReaderWithinMs);
    const auto records = capture.end();

    EXPECT_EQ(joinRecords(records), expected);
    for (const auto& record : records)
    {
        // A record this early is allowed only when the hold ran out first, as on a machine that
        // overslept the 30 ms.
        if (record.atMs < passedOnAt)
        {
            EXPECT_GE(record.atMs - queuedAt, StandardOutputTrace::longestHoldMs)
                << "written before the pass-on and before the hold ran out";
        }
    }
    // Unless the machine held the test back past the hold, one write took all.
    if (!records.empty() && records.front().atMs - queuedAt < StandardOutputTrace::longestHoldMs)
    {
        EXPECT_EQ(records.size(), 1u);
    }
}

TEST(StandardOutputTrace, APassOnReachesTheReaderBeforeTheHoldWouldHave)
{
    const double fastest = fastestPassOnMs(StandardOutputTrace::write, StandardOutputTrace::passOn);
    // Has to come first: the -1 that stands for a missing line would pass the comparison below.
    ASSERT_GE(fastest, 0.0) << "a line did not come";
    EXPECT_LT(fastest, StandardOutputTrace::longestHoldMs);
}

TEST(StandardOutputTrace, ALineNobodyPassesOnReachesTheReaderWithinASecond)
{
    struct Case
    {
        const char* name;
        // What the writer did before the line: nothing yet, a write just
        // now, or nothing for longer than its hold (it has gone to sleep).
        bool writeFirst;
        int idleMs;
    };
    const Case cases[] = {
        {"the writer's first line", false, 0},
        {"right after a write", true, 0},
        {"after the writer slept for want of lines", false, 3 * StandardOutputTrace::longestHoldMs},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StandardOutputCapture capture;
        if (c.writeFirst)
        {
            StandardOutputTrace::write("before");
            StandardOutputTrace::passOn();
            // Waits for "before" and its newline, 7 bytes, so that the line under test meets a
            // writer that has just finished a write.
            capture.awaitBytes(7, reachesTheReaderWithinMs);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
        const double queuedAt = StandardOutputCapture::nowMs();
        StandardOutputTrace::write("left alone");
        // "left alone" and its newline make 11 bytes. The capture counts from its start, so with
        // the 7 of "before" the total is 18.
        const bool came = capture.awaitBytes(c.writeFirst ? 18 : 11, reachesTheReaderWithinMs);
        const double cameAt = StandardOutputCapture::nowMs();
        const auto records = capture.end();

        EXPECT_TRUE(came);
        EXPECT_LT(cameAt - queuedAt, reachesTheReaderWithinMs + 50);
        EXPECT_EQ(joinRecords(records), c.writeFirst ? "before\nleft alone\n" : "left alone\n");
    }
}

TEST(StandardOutputTrace, LinesOfSeveralThreadsComeWholeOnceEachAndInTheirOrder)
{
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 500;
    StandardOutputCapture capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t)
        writers.emplace_back(
            [t]
            {
                for (int i = 0; i < linesPerThread; ++i)
                {
                    StandardOutputTrace::write("thread " + std::to_string(t) + " line " + std::to_string(i));
                    // Some pass on now and then, as an engine before its waits; others never.
                    if (t % 2 == 0 && i % 7 == 0)
                        StandardOutputTrace::passOn();
                }
            });
    for (auto& writer : writers)
        writer.join();
    // The writers are joined, so all 2000 lines have been handed over, and end() flushes before it
    // takes the records: no wait for bytes is needed.
    const auto text = joinRecords(capture.end());

    std::vector<int> next(threadCount, 0);
    std::istringstream lines(text);
    std::string line;
    int wrong = 0;
    while (std::getline(lines, line))
    {
        int thread = -1;
        int number = -1;
        char rest = 0;
        if (std::sscanf(line.c_str(), "thread %d line %d%c", &thread, &number, &rest) != 2 || thread < 0 ||
            thread >= threadCount || number != next[size_t(thread)])
            ++wrong;
        else
            ++next[size_t(thread)];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_THAT(next, ElementsAre(linesPerThread, linesPerThread, linesPerThread, linesPerThread));
    EXPECT_EQ(text.back(), '\n');
}

TEST(StandardOutputTrace, TheProductsOutputsPassTheirLinesOnBeforeEachWait)
{
    // The window's update and the start-up check each pass on at the
    // engine's waits (nelupdate's report: tests/nelupdate).
    StandardOutputTrace check;
    auto* update = UpdateProcessor::getInstance();
    struct Case
    {
        const char* name;
        EngineOutputs& outputs;
    };
    // The references bind to the shared update instance and the local check, so both are driven
    // through the same EngineOutputs calls.
    const Case cases[] = {{"the window's update", *update}, {"the check's trace", check}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double fastest =
            fastestPassOnMs([&](const std::string& line) { c.outputs.writeTraceLine(line); },
                            [&] { c.outputs.passOnChanges(); });
        ASSERT_GE(fastest, 0.0) << "a line did not come";
        EXPECT_LT(fastest, StandardOutputTrace::longestHoldMs);
    }
}

namespace
{
/** Marks in standard output's own stream where it was told before and after each write. */
class MarkingSharer : public StandardOutputTrace::TerminalSharer
{
public:
    // The marks go straight to the descriptor, past stdio's buffer, so they stand in the records
    // in the order of the calls. writeTrace has to be called in between, or the trace text would
    // not be written at all.
    void aroundTraceWrite(const std::function<void()>& writeTrace) override
    {
        ::write(STDOUT_FILENO, "<clear>", 7);
        writeTrace();
        ::write(STDOUT_FILENO, "<draw>", 6);
    }
};
} // namespace

// The progress line's owner clears its line before the trace goes out and
// draws it after: no trace line can land inside the drawn line.
TEST(StandardOutputTrace, ASharerOfTheTerminalIsToldAroundEachWriteAndNotOnceTakenAway)
{
    StandardOutputCapture capture;
    // Lives on the stack, so the trace must let go of it before the test returns; the nullptr
    // below sees to that.
    MarkingSharer sharer;
    StandardOutputTrace::setTerminalSharer(&sharer);
    StandardOutputTrace::write("textout: Now Updating...(6%)");
    // Without this flush the first line could still be queued when the sharer is taken away, and
    // might come out without its marks.
    StandardOutputTrace::flush();
    StandardOutputTrace::setTerminalSharer(nullptr);
    StandardOutputTrace::write("textout: after");
    StandardOutputTrace::flush();
    const auto written = joinRecords(capture.end());

    EXPECT_EQ(written, "<clear>textout: Now Updating...(6%)\n<draw>textout: after\n");
}

TEST(StandardOutputTrace, LinesKeptOffStandardOutputStillReachTheLog)
{
    const auto folder = juce::File::createTempFile("trace-log");
    folder.createDirectory();
    {
        // The inner block ends the log's life before its folder is deleted.
        RunLog log(folder, "trace-test");
        RunLog::setCurrent(&log);
        StandardOutputCapture capture;
        StandardOutputTrace::setShownOnStandardOutput(false);
        StandardOutputTrace::write("[File] kept.nlb");
        // Settles the hidden line while the switch is still off, so it cannot be waiting in the
        // queue when output is shown again.
        StandardOutputTrace::flush();
        StandardOutputTrace::setShownOnStandardOutput(true);
        StandardOutputTrace::write("[File] shown.nlb");
        StandardOutputTrace::flush();
        RunLog::setCurrent(nullptr);
        log.beginTrace();
        log.sync();

        // end() runs while the arguments are evaluated, so a failure here is printed to the
        // restored standard output and not into the socket.
        EXPECT_EQ(joinRecords(capture.end()), "[File] shown.nlb\n");
        const auto text = log.getFile().loadFileAsString();
        EXPECT_THAT(text.toStdString(), testing::HasSubstr("[File] kept.nlb"));
        EXPECT_THAT(text.toStdString(), testing::HasSubstr("[File] shown.nlb"));
    }
    folder.deleteRecursively();
}
