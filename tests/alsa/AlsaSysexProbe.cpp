// nel-alsa-probe: moves System Exclusive messages through JUCE's real MIDI
// classes and checks every byte, so that a message cut, split, delayed or lost
// on the operating system's MIDI stack shows up as a failed round.
//
//   nel-alsa-probe device NAME [realtime|traffic]
//                                         virtual input and output ports named NAME
//                                         (JUCE's createNewDevice); every SysEx that
//                                         arrives intact is answered with the same
//                                         pattern XOR 0x2A, a damaged one with F0 7D 7F F7;
//                                         "realtime": each answer carries a timing clock
//                                         (F8) and an active sensing (FE) inside it;
//                                         "traffic": that, and a timing clock 48 times a
//                                         second between the answers (120 beats a minute)
//   nel-alsa-probe host NAME LEN ROUNDS [reopen|realtime]
//                                         the product's own MidiManager on the first
//                                         ports whose names contain NAME: sends a
//                                         LEN-byte pattern and checks the answer, ROUNDS
//                                         times; "reopen" closes and reopens the pair
//                                         before every round, as an update does;
//                                         "realtime": the answer carries F8 and FE inside
//                                         it, which must arrive first, each a message of
//                                         its own, and the answer whole after them
//
// The pattern and the answer are those of seqsysex, so either side can talk to
// it. The host prints the round trips and exits 0 only when every answer was
// byte-exact.

#include "engine/ProtocolTimeLimits.h"
#include "midi/MidiManager.h"
#include "midi/MidiPortBackend.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
constexpr int answerTimeLimitMs = 5000;
constexpr int portSearchTimeLimitMs = 10000;
constexpr uint8_t answerMask = 0x2A;
constexpr uint8_t timingClock = 0xF8;
constexpr uint8_t activeSensing = 0xFE;
// What a real-time round's answer carries inside it.
const std::vector<uint8_t> realTimeBytesInside{timingClock, activeSensing};
// 24 clocks a beat at 120 beats a minute.
constexpr double clockIntervalMs = 60000.0 / (24 * 120);

std::vector<uint8_t> makePattern(int length, uint8_t mask)
{
    std::vector<uint8_t> bytes((size_t)length);
    bytes.front() = 0xF0;
    bytes[1] = 0x7D;
    for (int i = 2; i < length - 1; ++i)
        bytes[(size_t)i] = (uint8_t)(((i * 31 + length) & 0x7F) ^ mask);
    bytes.back() = 0xF7;
    return bytes;
}

bool holds(const juce::MidiMessage& message, const std::vector<uint8_t>& bytes)
{
    return message.getRawDataSize() == (int)bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), message.getRawData());
}

/** The answer with a timing clock a third of the way in and an active sensing
    two thirds in, as a device's MIDI output interleaves real-time bytes. */
std::vector<uint8_t> withRealTimeInside(std::vector<uint8_t> bytes)
{
    const auto length = (long)bytes.size();
    bytes.insert(bytes.begin() + 2 * length / 3, activeSensing);
    bytes.insert(bytes.begin() + length / 3, timingClock);
    return bytes;
}

class AnsweringDevice : public juce::MidiInputCallback
{
public:
    explicit AnsweringDevice(bool realTimeInsideToUse) : realTimeInside(realTimeInsideToUse) {}

    void setOutput(juce::MidiOutput* outputToUse) { output = outputToUse; }

    /** The clock and the answers come from two threads: one send at a time. */
    void send(juce::MidiOutput& out, const juce::MidiMessage& message)
    {
        const std::lock_guard<std::mutex> scope(sendLock);
        out.sendMessageNow(message);
    }

    /** Sends a timing clock every clockIntervalMs, for ever. */
    [[noreturn]] void runClock()
    {
        auto next = juce::Time::getMillisecondCounterHiRes();
        for (;;)
        {
            next += clockIntervalMs;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep((int)wait);
            if (auto* out = output.load())
                send(*out, juce::MidiMessage(timingClock));
        }
    }

    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        auto* out = output.load();
        if (!message.isSysEx() || out == nullptr)
            return;

        const int length = message.getRawDataSize();
        if (length >= 3 && holds(message, makePattern(length, 0)))
        {
            auto answer = makePattern(length, answerMask);
            if (realTimeInside)
                answer = withRealTimeInside(answer);
            send(*out, juce::MidiMessage(answer.data(), (int)answer.size()));
            return;
        }

        std::fprintf(stderr, "device: %d-byte message damaged\n", length);
        const uint8_t damaged[] = {0xF0, 0x7D, 0x7F, 0xF7};
        send(*out, juce::MidiMessage(damaged, (int)sizeof(damaged)));
    }

private:
    const bool realTimeInside;
    std::atomic<juce::MidiOutput*> output{nullptr};
    std::mutex sendLock;
};

int runDevice(const juce::String& name, bool realTimeInside, bool clock)
{
    AnsweringDevice device(realTimeInside);
    auto output = juce::MidiOutput::createNewDevice(name);
    auto input = juce::MidiInput::createNewDevice(name, &device);
    if (output == nullptr || input == nullptr)
    {
        std::fprintf(stderr, "device: this system offers no virtual MIDI ports\n");
        return 2;
    }
    device.setOutput(output.get());
    input->start();
    std::printf("device: \"%s\" ready%s%s\n", name.toRawUTF8(),
                realTimeInside ? ", real-time bytes inside its answers" : "",
                clock ? ", a timing clock between them" : "");
    std::fflush(stdout);

    if (clock)
        device.runClock();
    for (;;)
        juce::Thread::sleep(1000);
}

int firstIndexContaining(const juce::StringArray& names, const juce::String& part)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].contains(part))
            return i;
    return -1;
}

bool findPorts(const juce::String& name, int& inputIndex, int& outputIndex)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        inputIndex = firstIndexContaining(getMidiPortBackend().getInputNames(), name);
        outputIndex = firstIndexContaining(getMidiPortBackend().getOutputNames(), name);
        if (inputIndex >= 0 && outputIndex >= 0)
            return true;
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32)portSearchTimeLimitMs)
            return false;
        juce::Thread::sleep(20);
    }
}

bool awaitMessage(juce::MidiMessage& message)
{
    auto& midi = *MidiManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + answerTimeLimitMs;
    while (!midi.popMessage(message))
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        midi.waitForMessage(1);
    }
    return true;
}

/** Where a damaged answer first differs from the one expected, with the bytes
    around it on both sides, so that a failed round says what the stack did to
    the message (a byte added, lost or changed, and which). */
void printFirstDifference(const juce::MidiMessage& message, const std::vector<uint8_t>& expected)
{
    const auto* received = message.getRawData();
    const int receivedSize = message.getRawDataSize();
    const int expectedSize = (int)expected.size();
    int at = 0;
    while (at < receivedSize && at < expectedSize && received[at] == expected[(size_t)at])
        ++at;

    const auto around = [at](const uint8_t* bytes, int size)
    {
        juce::String text;
        for (int i = juce::jmax(0, at - 4); i < juce::jmin(size, at + 5); ++i)
            text << (i == at ? "[" : "") << juce::String::toHexString(bytes[i]).paddedLeft('0', 2)
                 << (i == at ? "] " : " ");
        return text.trimEnd();
    };
    std::printf("host:   first difference at byte %d: received %s; expected %s\n", at,
                around(received, receivedSize).toRawUTF8(),
                around(expected.data(), expectedSize).toRawUTF8());
}

void printRoundTrips(std::vector<double> times)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    const auto slow =
        std::count_if(times.begin(), times.end(), [](double t) { return t >= checkIdentityLimitMs; });
    std::printf("host: round trip min %.2f ms, median %.2f ms, max %.2f ms; %d of %d at %d ms or more\n",
                times.front(), times[times.size() / 2], times.back(), (int)slow, (int)times.size(),
                static_cast<int>(checkIdentityLimitMs));
}

bool isRealTime(const juce::MidiMessage& message)
{
    return message.getRawDataSize() == 1 && message.getRawData()[0] >= timingClock;
}

int runHost(const juce::String& name, int length, int rounds, bool reopen, bool realTime)
{
    int inputIndex = -1;
    int outputIndex = -1;
    if (!findPorts(name, inputIndex, outputIndex))
    {
        std::printf("host: FAIL no input and output port containing \"%s\"\n", name.toRawUTF8());
        return 1;
    }

    auto& midi = *MidiManager::getInstance();
    const auto request = makePattern(length, 0);
    const auto answer = makePattern(length, answerMask);
    std::vector<double> times;
    int failures = 0;

    for (int round = 0; round < rounds; ++round)
    {
        if (reopen || round == 0)
        {
            midi.closePorts();
            if (!midi.openPorts(inputIndex, outputIndex))
            {
                std::printf("host: round %d: FAIL the ports do not open\n", round);
                return 1;
            }
        }

        const auto sent = juce::Time::getMillisecondCounterHiRes();
        midi.sendMessage(juce::MidiMessage(request.data(), (int)request.size()));
        juce::MidiMessage received;
        std::vector<uint8_t> realTimeSeen;
        bool answered = awaitMessage(received);
        while (realTime && answered && isRealTime(received))
        {
            realTimeSeen.push_back(received.getRawData()[0]);
            answered = awaitMessage(received);
        }
        if (!answered)
        {
            std::printf("host: round %d: FAIL no answer within %d ms\n", round, answerTimeLimitMs);
            ++failures;
            continue;
        }
        if (realTime && realTimeSeen != realTimeBytesInside)
        {
            std::printf(
                "host: round %d: FAIL %d real-time message(s) before the answer, expected F8 then FE\n",
                round, (int)realTimeSeen.size());
            ++failures;
        }
        times.push_back(juce::Time::getMillisecondCounterHiRes() - sent);
        if (!holds(received, answer))
        {
            std::printf("host: round %d: FAIL answer of %d bytes (sent %d) differs\n", round,
                        received.getRawDataSize(), length);
            printFirstDifference(received, answer);
            ++failures;
        }
    }
    midi.closePorts();

    std::printf("host: %d round(s) of %d bytes each way%s, %d failed\n", rounds, length,
                reopen     ? ", ports reopened each round"
                : realTime ? ", F8 and FE inside each answer, delivered apart"
                           : "",
                failures);
    printRoundTrips(times);
    return failures == 0 ? 0 : 1;
}

int usage()
{
    std::fprintf(
        stderr,
        "usage: nel-alsa-probe device NAME [realtime|traffic] | host NAME LEN ROUNDS [reopen|realtime]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args(argv + 1, argc - 1);

    if ((args.size() == 2 || (args.size() == 3 && (args[2] == "realtime" || args[2] == "traffic"))) &&
        args[0] == "device")
        return runDevice(args[1], args.size() == 3, args.size() == 3 && args[2] == "traffic");

    if ((args.size() == 4 || args.size() == 5) && args[0] == "host")
    {
        const int length = args[2].getIntValue();
        const int rounds = args[3].getIntValue();
        const juce::String mode = args.size() == 5 ? args[4] : juce::String();
        if (length < 3 || rounds < 1 || (mode.isNotEmpty() && mode != "reopen" && mode != "realtime"))
            return usage();
        return runHost(args[1], length, rounds, mode == "reopen", mode == "realtime");
    }
    return usage();
}
