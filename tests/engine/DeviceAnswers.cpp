/*
 * Helpers that compare what the engine asked with what an emulated device answered, using the
 * device's records and the engine's text trace. Much of the work deals with identity requests that
 * are sent again before an answer is seen: such repeats depend on timing, so they can be removed
 * from both the request list and the trace. The final check pairs each request with the first
 * answer at or after it and allows for late identity answers. It needs the device to be idle,
 * because answers are recorded only after they were delivered.
 */
#include "DeviceAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr uint8_t startOfExclusive = 0xF0;
constexpr uint8_t deviceMaker = 0x7D;
// MIDI allows single real-time bytes from 0xF8 up to appear inside an exclusive message, so they
// have to be taken out before bytes are read by position.
constexpr uint8_t firstRealTimeByte = 0xF8;

/** The reply code each step of the tool's is answered with. */
uint8_t replyCodeFor(DeviceStep step)
{
    switch (step)
    {
    case DeviceStep::identity:
        return 0x01;
    case DeviceStep::version:
        return 0x03;
    // The other steps are all acknowledged with the same code, followed by a status byte.
    default:
        return 0x05;
    }
}

} // namespace

int countTraceLines(const std::string& trace, const std::string& start)
{
    int count = 0;
    // Counts a match only at the very start of the trace or right after a line break, so the same
    // text in the middle of a line is passed over.
    for (size_t at = trace.find(start); at != std::string::npos; at = trace.find(start, at + 1))
        if (at == 0 || trace[at - 1] == '\n')
            ++count;
    return count;
}

std::vector<SentMessage> answersOf(const EmulatedDevice& device)
{
    std::vector<SentMessage> answers;
    // Works on a copy, because the bytes are edited below.
    for (auto message : device.getSent())
    {
        auto& bytes = message.bytes;
        if (!message.heard || bytes.size() < 2 || bytes[0] != startOfExclusive)
            continue;
        // F0 F8 7D becomes F0 7D. The closing F7 lies below the limit and stays.
        bytes.erase(std::remove_if(bytes.begin() + 1, bytes.end(),
                                   [](uint8_t byte) { return byte >= firstRealTimeByte; }),
                    bytes.end());
        // The length is checked again because the removal may have left nothing but the F0.
        if (bytes.size() > 1 && bytes[1] == deviceMaker)
            answers.push_back(std::move(message));
    }
    return answers;
}

int countSentBefore(const EmulatedDevice& device, uint8_t byte, double timeMs)
{
    int count = 0;
    // Counts heard messages that consist of this one byte, sent strictly before the given time.
    // The byte inside a longer message does not count.
    for (const auto& message : device.getSent())
        if (message.heard && message.bytes == std::vector<uint8_t>{byte} && message.timeMs < timeMs)
            ++count;
    return count;
}

bool isIdentityAskedAgain(const std::vector<ReceivedMessage>& received, size_t i)
{
    // True for each identity request directly followed by another, so the last one of a run is not
    // marked.
    return i + 1 < received.size() && received[i].step == DeviceStep::identity &&
           received[i + 1].step == DeviceStep::identity;
}

std::vector<ReceivedMessage> requestsAskedOnce(const std::vector<ReceivedMessage>& received)
{
    std::vector<ReceivedMessage> once;
    // Keeps the last request of a run: identity, identity, identity, version becomes identity,
    // version.
    for (size_t i = 0; i < received.size(); ++i)
        if (!isIdentityAskedAgain(received, i))
            once.push_back(received[i]);
    return once;
}

std::string withoutIdentityAskedAgain(const std::string& trace)
{
    const std::string again = "[Send] IDENTITY again";
    const std::string late = "[Receive] LATE answer to the identity request";
    const std::string passed = "[Receive] PASSED an answer to an earlier identity request";
    const auto startsWith = [](const std::string& line, const std::string& start)
    { return line.compare(0, start.size(), start) == 0; };
    // An identity answer dropped as stale: the device's seventh byte is its reply code.
    const auto isStaleIdentityAnswer = [&](const std::string& line)
    {
        // Skips the colon and space, then six bytes of three characters each ("F0 "), to land on
        // the seventh byte. The position holds for a product id of three bytes.
        const auto bytes = line.find(": F0 7D ");
        return startsWith(line, "[Receive] STALE ") && bytes != std::string::npos &&
               line.compare(bytes + 2 + 3 * 6, 2, "01") == 0;
    };

    std::vector<std::string> lines;
    for (size_t at = 0; at < trace.size();)
    {
        const auto end = trace.find('\n', at);
        // Each line keeps its line break, so joining the kept lines gives back the original text
        // exactly. A last line without a break is kept too.
        lines.push_back(trace.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        at = end == std::string::npos ? trace.size() : end + 1;
    }

    std::string kept;
    bool askedAgain = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // A timeout is dropped only when the next line shows that it belonged to a repeated
        // identity request. Any other timeout stays visible to the tests.
        const bool timeoutBeforeAgain = line == "[Receive] TIMEOUT\n" && i + 1 < lines.size() &&
                                        (startsWith(lines[i + 1], again) || startsWith(lines[i + 1], late));
        // What is asked next ends what the identity asked again can leave.
        askedAgain = startsWith(line, again) || (askedAgain && startsWith(line, "[Receive] "));
        // A stale identity answer is dropped only while the flag is set, that is, in the run of
        // receive lines after a repeat. Elsewhere it stays, since it would point to a real
        // disorder.
        if (timeoutBeforeAgain || startsWith(line, again) || startsWith(line, late) ||
            startsWith(line, passed) || (askedAgain && isStaleIdentityAnswer(line)))
            continue;
        kept += line;
    }
    return kept;
}

std::vector<DeviceStep> stepsOf(const std::vector<ReceivedMessage>& received)
{
    std::vector<DeviceStep> steps;
    for (const auto& message : received)
        steps.push_back(message.step);
    return steps;
}

// Returns void because the ASSERT macros leave the function with a plain return. They end this
// check only, not the calling test.
void expectEachRequestAnsweredByItsOwnReply(const EmulatedDevice& device)
{
    // The device records an answer once its listeners have it: the engine may
    // already be done with it.
    ASSERT_TRUE(device.waitUntilIdle());
    const auto received = device.getReceived();
    const auto answers = answersOf(device);
    // F0, the maker byte and one more byte come before the product id. With an id of three bytes
    // the reply code is at index 6 and the status at 7.
    const size_t codeAt = 3 + device.getBehaviour().productId.size();
    ASSERT_FALSE(received.empty());

    // Answers to identity requests asked again that a later request may meet first.
    int lateIdentityAnswers = 0;
    for (size_t i = 0; i < received.size(); ++i)
    {
        const auto& request = received[i];
        SCOPED_TRACE(testing::Message() << "request " << i << " (" << getDeviceStepName(request.step) << ")");
        EXPECT_TRUE(request.problem.isEmpty()) << request.problem;

        // Picks the first answer that is not earlier than the request; whether it is the right
        // kind is checked below.
        auto answer = std::find_if(answers.begin(), answers.end(),
                                   [&](const SentMessage& m) { return m.timeMs >= request.timeMs; });
        // For identity, identity, version, the second identity answer may arrive after the version
        // request. One such answer is skipped per repeat, so a surplus one still fails the code
        // check.
        while (request.step != DeviceStep::identity && lateIdentityAnswers > 0 && answer != answers.end() &&
               answer->bytes.size() > codeAt && answer->bytes[codeAt] == replyCodeFor(DeviceStep::identity))
        {
            ++answer;
            --lateIdentityAnswers;
        }
        // Must stop the check here, as the answer is dereferenced next.
        ASSERT_NE(answer, answers.end()) << "never answered";
        ASSERT_GT(answer->bytes.size(), codeAt + 1);
        EXPECT_EQ(answer->bytes[codeAt], replyCodeFor(request.step))
            << "the first answer after it is another's";
        if (replyCodeFor(request.step) == 0x05)
        {
            EXPECT_EQ(answer->bytes[codeAt + 1], 0) << "status";
        }

        // A repeated identity request may go out before the first one is answered, so the order of
        // times is not checked for it. After any other request the next message has to wait for
        // the answer.
        if (isIdentityAskedAgain(received, i))
            ++lateIdentityAnswers;
        else if (i + 1 < received.size())
        {
            EXPECT_GE(received[i + 1].timeMs, answer->timeMs)
                << "the next message went out before its answer";
        }
    }
}
