// Plays the device's side of a whole exchange from arbitrary bytes: a device
// check (identity, version, the preparation) or an update (identity, version,
// start, packets), against the real engine through MidiManager.
//
// Input: one byte that chooses the run, then segments. A segment is a header
// byte (bit 7: arrives while the engine waits rather than with its next
// request; bits 0-6: its length), for a waiting segment one byte of delay
// (in steps of 40 ms of the engine's clock), then the segment's bytes. The
// bytes go through JUCE's own MIDI input concatenator, as a real input port
// cuts a byte stream into messages (exclusive messages reassembled across
// segments, real-time bytes inside them delivered on their own, running status).
//
// The engine's clock is virtual: it moves on only when the engine waits or
// pauses, so limits of seconds cost nothing. Checked: no crash and no read
// past the received bytes (AddressSanitizer, with the engine's fence on its
// receive buffers), every request well formed, and every run ended within
// the sum of the limits it could have waited.

#include "engine/DeviceQuery.h"
#include "engine/EngineClock.h"
#include "engine/EngineIo.h"
#include "engine/EngineOutputs.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/SystemFileAnalysis.h"
#include "engine/UpdateSequence.h"
#include "midi/MidiManager.h"
#include "midi/MidiPortBackend.h"
#include "systemfile/SystemFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// The longest wait of any reply (start and acknowledgement), and the longest
// pause between messages (after a start): a run can last no longer than
// these for each request it sent and each exclusive message it took.
constexpr uint64_t longestReplyLimitMs = std::max(startLimitMs, acknowledgementLimitMs);
constexpr uint64_t longestPauseMs = afterStartPauseMs;
constexpr uint32_t delayStepMs = 40;
// Close to the counter's wrap, so that a limit crossing it is exercised.
constexpr uint32_t clockStartMs = 0xFFFFF000u;

// Quiet, unless NEL_FUZZ_TRACE is set: then the engine's trace shows what an
// input (a crash found, a seed) makes of the run.
class FuzzOutputs : public EngineOutputs
{
public:
    void setProgress(int) override {}
    void setProgressRange(int) override {}
    void setMainText(const juce::String&) override {}
    void setMessageText(const juce::String&) override {}
    void writeTraceLine(const std::string& line) override
    {
        if (traced)
            std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    const bool traced = std::getenv("NEL_FUZZ_TRACE") != nullptr;
};

struct Segment
{
    bool whileWaiting = false;
    uint32_t delayMs = 0;
    std::vector<uint8_t> bytes;
};

/** The device of one run: its segments, the clock and what the engine sent. */
class ScriptedDevice
{
public:
    /** A run's script, and the input side's concatenator for its length. */
    void begin(std::vector<Segment> script, juce::MidiDataConcatenator& input)
    {
        segments = std::move(script);
        next = 0;
        requests = 0;
        exclusiveDelivered = 0;
        concatenator = &input;
        started = nowMs;
    }

    void end() { concatenator = nullptr; }

    void request(const juce::MidiMessage& message)
    {
        checkRequest(message);
        ++requests;
        if (next < segments.size() && !segments[next].whileWaiting)
            deliver(segments[next++]);
    }

    void wait(MidiManager& midi, int timeoutMs)
    {
        if (midi.waitForMessage(0))
            return;

        if (next < segments.size() && segments[next].whileWaiting)
        {
            auto& segment = segments[next];
            if (segment.delayMs <= static_cast<uint32_t>(timeoutMs))
            {
                nowMs += segment.delayMs;
                deliver(segments[next++]);
                return;
            }
            segment.delayMs -= static_cast<uint32_t>(timeoutMs);
        }
        nowMs += static_cast<uint32_t>(timeoutMs);
    }

    void pause(int milliseconds) { nowMs += static_cast<uint32_t>(milliseconds); }

    uint32_t now() const { return nowMs; }

    void checkRunTime() const
    {
        const uint64_t elapsed = static_cast<uint32_t>(nowMs - started);
        const uint64_t bound =
            (requests + exclusiveDelivered + 1) * longestReplyLimitMs + requests * longestPauseMs;
        if (elapsed > bound)
            __builtin_trap();
    }

private:
    // A request is one whole exclusive message with nothing but data bytes inside.
    static void checkRequest(const juce::MidiMessage& message)
    {
        const uint8_t* bytes = message.getRawData();
        const int length = message.getRawDataSize();
        if (length < 2 || length > transmitBufferSize || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)
            __builtin_trap();
        for (int i = 1; i < length - 1; ++i)
            if (bytes[i] >= 0x80)
                __builtin_trap();
    }

    struct Counter
    {
        ScriptedDevice& device;

        void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
        {
            if (message.isSysEx())
                ++device.exclusiveDelivered;
            MidiManager::getInstance()->handleIncomingMidiMessage(source, message);
        }
        void handlePartialSysexMessage(juce::MidiInput*, const uint8_t*, int, double) {}
    };

    void deliver(const Segment& segment)
    {
        if (segment.bytes.empty() || concatenator == nullptr)
            return;
        Counter counter{*this};
        concatenator->pushMidiData(segment.bytes.data(), static_cast<int>(segment.bytes.size()),
                                   nowMs * 0.001, static_cast<juce::MidiInput*>(nullptr), counter);
    }

    std::vector<Segment> segments;
    size_t next = 0;
    uint64_t requests = 0;
    uint64_t exclusiveDelivered = 0;
    juce::MidiDataConcatenator* concatenator = nullptr;
    uint32_t nowMs = clockStartMs;
    uint32_t started = clockStartMs;
};

ScriptedDevice& scriptedDevice()
{
    static ScriptedDevice device;
    return device;
}

class ScriptedClock : public EngineClock
{
public:
    uint32_t getMillisecondCounter() override { return scriptedDevice().now(); }
    void waitForMessage(MidiManager& midi, int timeoutMs) override { scriptedDevice().wait(midi, timeoutMs); }
    void sleep(int milliseconds) override { scriptedDevice().pause(milliseconds); }
};

class ScriptedInput : public MidiInputPort
{
public:
    void start() override {}
};

class ScriptedOutput : public MidiOutputPort
{
public:
    void sendMessageNow(const juce::MidiMessage& message) override { scriptedDevice().request(message); }
};

class ScriptedBackend : public MidiPortBackend
{
public:
    juce::StringArray getInputNames() override { return {"NEL 2ch Audio Device"}; }
    juce::StringArray getOutputNames() override { return {"NEL 2ch Audio Device"}; }
    juce::StringArray getInputIdentifiers() override { return {"fuzz-input"}; }
    juce::StringArray getOutputIdentifiers() override { return {"fuzz-output"}; }
    std::unique_ptr<MidiInputPort> openInput(int, juce::MidiInputCallback*) override
    {
        return std::make_unique<ScriptedInput>();
    }
    std::unique_ptr<MidiOutputPort> openOutput(int) override { return std::make_unique<ScriptedOutput>(); }
};

SystemFileBlock block(uint8_t code, uint32_t offset, uint32_t size)
{
    SystemFileBlock result;
    result.name = "FUZZDEVICE";
    result.block = "MAIN";
    result.blockCode = code;
    result.versionMajor = 1;
    result.versionMinor = 2;
    result.productId[0] = 0x10;
    result.productId[1] = 0x20;
    result.productId[2] = 0x30;
    result.memberId = 0x01;
    result.blockOffset = offset;
    result.completionWaitMs = 0xFFFFFFFF;
    for (uint32_t i = 0; i < size; ++i)
        result.data.push_back(static_cast<uint8_t>(i % 5 == 0 ? 0xFF : i * 37 + code));
    return result;
}

juce::File writeFile(const juce::File& folder, const char* name, const std::vector<SystemFileBlock>& blocks)
{
    SystemFileWriter writer;
    for (const auto& b : blocks)
        writer.addBlock(b);
    const auto bytes = writer.toBytes();
    auto file = folder.getChildFile(name);
    file.replaceWithData(bytes.data(), bytes.size());
    return file;
}

struct Setup
{
    Setup()
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("nel-fuzz-exchange-" + juce::String(juce::Time::currentTimeMillis()) +
                                   "-" + juce::String(juce::Random::getSystemRandom().nextInt(1 << 30)));
        folder.createDirectory();
        // One block; two blocks of different sizes apart; a block whose packet
        // numbers need more than 14 bits at small packet sizes.
        files.push_back(writeFile(folder, "one.nlb", {block(1, 0, 1024)}));
        files.push_back(writeFile(folder, "two.nlb", {block(1, 0, 512), block(2, 2048, 256)}));
        files.push_back(writeFile(folder, "far.nlb", {block(1, 16384u * 256u, 256)}));

        setMidiPortBackend(std::make_unique<ScriptedBackend>());
        setEngineClock(std::make_unique<ScriptedClock>());
        if (!MidiManager::getInstance()->openPorts(0, 0))
            __builtin_trap();
    }
    ~Setup()
    {
        MidiManager::getInstance()->closePorts();
        juce::DeletedAtShutdown::deleteAll();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::vector<juce::File> files;
};

std::vector<Segment> readScript(const uint8_t* data, size_t size)
{
    std::vector<Segment> script;
    size_t at = 0;
    while (at < size)
    {
        Segment segment;
        const uint8_t header = data[at++];
        segment.whileWaiting = (header & 0x80) != 0;
        if (segment.whileWaiting && at < size)
            segment.delayMs = data[at++] * delayStepMs;
        const size_t length = std::min<size_t>(header & 0x7F, size - at);
        segment.bytes.assign(data + at, data + at + length);
        at += length;
        script.push_back(std::move(segment));
    }
    return script;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;

    const uint8_t choice = data[0];
    const auto& file = setup.files[static_cast<size_t>(choice & 0x03) % setup.files.size()];

    auto& device = scriptedDevice();
    // As JUCE's ALSA input: one concatenator for the port's life, here one run.
    juce::MidiDataConcatenator input(2048);
    device.begin(readScript(data + 1, size - 1), input);

    // Nothing of an earlier run may be left for this one.
    juce::MidiMessage left;
    while (MidiManager::getInstance()->popMessage(left))
    {
    }

    FuzzOutputs outputs;
    if ((choice & 0x08) != 0)
    {
        EngineIo io(outputs);
        SystemFileInfo info;
        DeviceVersion version;
        if (analyseSystemFile(io, file, info))
            queryDevice(io, info, version);
    }
    else
    {
        UpdateOptions options;
        options.skipVersionCheck = (choice & 0x04) != 0;
        runUpdate(file, outputs, options);
    }

    device.end();
    device.checkRunTime();
    return 0;
}
