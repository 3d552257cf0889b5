#include "engine/UpdateSequence.h"

#include "engine/DeviceQuery.h"
#include "engine/EngineIo.h"
#include "engine/Protocol.h"
#include "engine/SystemFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr uint32_t identityTimeoutMs = 300;
constexpr uint32_t versionTimeoutMs = 300;
constexpr uint32_t startTimeoutMs = 5000;
constexpr uint32_t acknowledgementTimeoutMs = 5000;
constexpr int afterStartPauseMs = 20;
constexpr int afterPacketPauseMs = 2;
constexpr uint32_t maximumPacketSize = 1024;

constexpr uint8_t startOption = 0x00;
constexpr uint8_t versionMajorFlag = 0x40;
constexpr uint8_t fillPacketsAllowed = 0x02;
constexpr uint8_t deferredWritingFlag = 0x01;

enum Stage
{
    nothingYet = 0,
    blockInstalled = 2,
    firstPacket = 6,
    packetAcknowledged = 8
};

enum Result
{
    stopped = 0,
    installed = 1,
    stoppedAtFirstPacket = 2
};

enum class BlockEnd
{
    done,
    skipped,
    stop
};

struct UpdateRun
{
    std::unique_ptr<juce::InputStream> stream;
    SystemFileInfo info;
    uint32_t progressValue = 0;
    bool started = false;
    int stage = nothingYet;
    char errorText[engineTextSize] = {};
    char stepText[engineTextSize] = {};
    uint8_t reply[replyBufferSize] = {};

    // Per block.
    bool deferredWriting = false;
    bool writingCounted = false;
    uint32_t maxWritten = 0;
    uint32_t sentBytes = 0;
    uint32_t packetNumber = 0;
    uint32_t packetsLeft = 0;
};

void setText(char* text, const char* value)
{
    std::snprintf(text, engineTextSize, "%s", value);
}

// Percentages and shares are computed wide: a block of a few megabytes would
// overflow the product in 32 bits.
uint32_t scaled(uint32_t value, uint32_t numerator, uint32_t denominator)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * numerator / denominator);
}

void showProgress(const UpdateRun& run)
{
    reportProgress(1, static_cast<int>(run.progressValue), 0);
}

bool sendFromTransmitBuffer(int length)
{
    return sendExclusive(engineState().transmitBuffer, length);
}

int appendNumber(uint8_t* buffer, int length, uint32_t value)
{
    if (engineState().protocolCode == 1)
    {
        encodeValue28(buffer + length, value);
        return length + 4;
    }
    encodeValue14(buffer + length, value);
    return length + 2;
}

void rejectShortReply(UpdateRun& run)
{
    setText(run.errorText, "Rx Msg Error(Msg Code Error)");
}

// Steps of one block ------------------------------------------------------

bool readHeader(UpdateRun& run)
{
    if (!readSystemFileHeader(*run.stream, run.info, run.errorText))
        return false;

    std::snprintf(run.stepText, engineTextSize, "FILE : Type=%s , Version=%d.%02d", run.info.block,
                  run.info.versionMajor, run.info.versionMinor);
    run.progressValue += systemFileHeaderSize;
    return true;
}

bool takePacketSize(UpdateRun& run, int position, int length)
{
    auto& state = engineState();
    const int sizeLength = state.protocolCode == 1 ? 4 : 2;

    // Protocol code, packet size and device flags must all have arrived.
    if (!replyHasBody(run.reply, length, position, 1 + sizeLength + 1))
    {
        rejectShortReply(run);
        return false;
    }

    const uint8_t* size = run.reply + position + 1;
    state.packetSize =
        std::min(state.protocolCode == 1 ? decodeValue28(size) : decodeValue14(size), maximumPacketSize);

    // A size of 0 would divide by zero below; such a device cannot be served.
    if (state.packetSize == 0 || run.info.blockOffset % state.packetSize != 0 ||
        run.info.dataSize % state.packetSize != 0)
    {
        setText(run.errorText, "Error - Packet size is not correct.");
        return false;
    }

    state.deviceFlags = run.reply[position + 1 + sizeLength];
    return true;
}

bool exchangeIdentity(UpdateRun& run)
{
    // Without the engine's buffers no request can be built: a failed send.
    const auto& state = engineState();
    if (state.transmitBuffer == nullptr || state.dataBuffer == nullptr)
        return false;

    if (!sendFromTransmitBuffer(buildIdentityRequest(engineState().transmitBuffer, run.info)))
        return false;

    const int length = receiveReply(run.reply, replyBufferSize, run.errorText, identityTimeoutMs);
    if (length == 0)
    {
        setText(run.errorText, "Time out. Retry update.");
        return false;
    }

    const int position = parseReply(run.reply, length, run.info, identityReplyCode, run.errorText, nullptr);
    if (position <= 0)
        return false;

    if (!replyHasBody(run.reply, length, position, 1))
    {
        rejectShortReply(run);
        return false;
    }

    engineState().protocolCode = run.reply[position];
    if (engineState().protocolCode >= 2)
    {
        setText(run.errorText, "Protocol code error(need newer tool).");
        return false;
    }
    return takePacketSize(run, position, length);
}

void skipBlock(UpdateRun& run)
{
    textout(run.errorText);
    seekStream(*run.stream, static_cast<int64_t>(run.info.dataSize), 0);
    run.progressValue += run.info.dataSize;
    showProgress(run);
}

BlockEnd checkInstalledVersion(UpdateRun& run)
{
    if (!sendFromTransmitBuffer(buildVersionRequest(engineState().transmitBuffer, run.info)))
        return BlockEnd::stop;

    const int length = receiveReply(run.reply, replyBufferSize, run.errorText, versionTimeoutMs);
    if (length == 0)
        return BlockEnd::stop;

    const int position = parseReply(run.reply, length, run.info, versionReplyCode, run.errorText, nullptr);
    if (position <= 0)
        return BlockEnd::stop;

    if (!replyHasBody(run.reply, length, position, 2))
    {
        rejectShortReply(run);
        return BlockEnd::stop;
    }

    const uint8_t major = run.reply[position];
    const uint8_t minor = run.reply[position + 1];
    std::snprintf(run.stepText, engineTextSize, "Target Version : %d.%02d", major, minor);

    if (isFileVersionNewer(run.info.versionMajor, run.info.versionMinor, major, minor))
        return BlockEnd::done;

    setText(run.errorText, "This version is already installed.");

    // Once a packet of this run has been acknowledged, a later stop must not
    // pass for a stop at the run's very first packet.
    if (run.stage != packetAcknowledged)
        run.stage = blockInstalled;

    if (run.info.isLastBlock && !run.started)
        return BlockEnd::stop;

    skipBlock(run);
    return BlockEnd::skipped;
}

int buildStartRequest(const UpdateRun& run)
{
    const auto& state = engineState();
    uint8_t* buffer = state.transmitBuffer;
    const bool protocol1 = state.protocolCode == 1;

    int length = buildRequestHeader(buffer, run.info, startRequestCode);
    buffer[length++] = startOption;
    buffer[length++] = run.info.blockCode;
    if (protocol1)
    {
        encodeValue28(buffer + length, run.info.startParameter);
        encodeValue28(buffer + length + 4, run.info.dataSize);
        length += 8;
    }
    buffer[length++] = static_cast<uint8_t>(run.info.versionMajor | versionMajorFlag);
    buffer[length++] = run.info.versionMinor;
    if (protocol1)
    {
        encodeValue28(buffer + length, state.packetSize);
        length += 4;
    }
    buffer[length++] = endOfExclusive;
    return length;
}

bool startBlock(UpdateRun& run)
{
    run.started = true;
    if (!sendFromTransmitBuffer(buildStartRequest(run)))
        return false;

    const int length = receiveReply(run.reply, replyBufferSize, run.errorText, startTimeoutMs);
    if (length == 0)
        return false;

    // The device may need a moment after accepting the start.
    juce::Thread::sleep(afterStartPauseMs);

    const int position = parseReply(run.reply, length, run.info, statusReplyCode, run.errorText, nullptr);
    if (position <= 0)
        return false;

    run.deferredWriting = replyHasBody(run.reply, length, position + 1, 1) &&
                          (run.reply[position + 1] & deferredWritingFlag) != 0;
    run.writingCounted = false;
    run.maxWritten = 0;
    run.sentBytes = 0;

    PutTextMain2(0, 0, "Now Updating...");
    textout("Waiting...");
    return true;
}

// Steps of one packet -----------------------------------------------------

bool isUniform(const uint8_t* data, uint32_t size)
{
    return std::all_of(data, data + size, [first = data[0]](uint8_t byte) { return byte == first; });
}

bool sendPacket(UpdateRun& run)
{
    const auto& state = engineState();
    const uint8_t* data = state.dataBuffer;
    uint8_t* buffer = state.transmitBuffer;
    const bool fill = (state.deviceFlags & fillPacketsAllowed) != 0 && isUniform(data, state.packetSize);

    int length = buildRequestHeader(buffer, run.info, fill ? fillPacketCode : dataPacketCode);
    length = appendNumber(buffer, length, run.packetNumber);

    if (fill)
    {
        buffer[length++] = static_cast<uint8_t>((data[0] >> 4) & 0x0F);
        buffer[length++] = static_cast<uint8_t>(data[0] & 0x0F);
        buffer[length++] = endOfExclusive;
        return sendFromTransmitBuffer(length);
    }

    uint8_t checksum = 0;
    length += packSevenBit(data, buffer + length, static_cast<int>(state.packetSize), &checksum);
    buffer[length++] = checksum;
    buffer[length++] = endOfExclusive;
    if (!sendFromTransmitBuffer(length))
        return false;

    std::memset(run.reply, 0, sizeof(run.reply));
    return true;
}

void showWriting(UpdateRun& run, uint32_t writeProgress)
{
    const uint32_t done = writeProgress >> 16;
    const uint32_t total = writeProgress & 0xFFFF;
    if (total == 0)
        return;

    if (done > run.maxWritten)
    {
        run.maxWritten = done;
        reportProgress(
            1, static_cast<int>(run.progressValue + scaled(run.info.dataSize / 2, run.maxWritten, total)), 0);
    }

    std::snprintf(run.stepText, engineTextSize, "Now Updating...(Writing %d%%)",
                  static_cast<int>(scaled(done, 100, total)));
    textout(run.stepText);
    PutTextMain2(0, 0, run.stepText);
}

bool awaitAcknowledgement(UpdateRun& run)
{
    for (;;)
    {
        const int length = receiveReply(run.reply, replyBufferSize, run.errorText, acknowledgementTimeoutMs);
        if (length == 0)
            return false;

        uint32_t writeProgress = 0;
        const int position =
            parseReply(run.reply, length, run.info, statusReplyCode, run.errorText, &writeProgress);
        if (position == 0)
            return false;
        if (position > 0)
            return true;

        showWriting(run, writeProgress);
    }
}

void countPacket(UpdateRun& run)
{
    const uint32_t packetSize = engineState().packetSize;
    run.sentBytes += packetSize;

    if (!run.deferredWriting)
    {
        run.progressValue += packetSize;
        std::snprintf(run.stepText, engineTextSize, "Now Updating...(%d%%)",
                      static_cast<int>(scaled(run.sentBytes, 100, run.info.dataSize)));
        textout(run.stepText);
        PutTextMain2(0, 0, run.stepText);
        return;
    }

    run.progressValue += packetSize / 2;
    if (run.maxWritten != 0)
    {
        setText(run.stepText, "Now Updating...(Writing 100%)");
        PutTextMain2(0, 0, run.stepText);

        // The writing's half of the block is counted once, however many
        // packets follow the first report.
        if (!run.writingCounted)
            run.progressValue += run.info.dataSize / 2;
        run.writingCounted = true;
        return;
    }

    std::snprintf(run.stepText, engineTextSize, "Now Updating...(Transmitting %d%%)",
                  static_cast<int>(scaled(run.sentBytes, 100, run.info.dataSize)));
    PutTextMain2(0, 0, run.stepText);
}

bool readPacketData(UpdateRun& run)
{
    const auto& state = engineState();
    int bytesRead = 0;
    readStream(*run.stream, state.dataBuffer, static_cast<int>(state.packetSize), bytesRead);
    if (bytesRead == static_cast<int>(state.packetSize))
        return true;

    // The file shrank under us: never send a packet with bytes that did not come from it.
    setText(run.errorText, "Filesize Error(shorter than header parameter).");
    return false;
}

bool transferPackets(UpdateRun& run)
{
    const uint32_t packetSize = engineState().packetSize;
    run.packetNumber = run.info.blockOffset / packetSize;
    run.packetsLeft = run.info.dataSize / packetSize;

    // No packet will report the header's share of a block without data.
    if (run.packetsLeft == 0)
        showProgress(run);

    while (run.packetsLeft > 0)
    {
        if (run.stage < firstPacket)
            run.stage = firstPacket;

        if (!readPacketData(run) || !sendPacket(run) || !awaitAcknowledgement(run))
            return false;

        countPacket(run);
        run.stage = packetAcknowledged;
        showProgress(run);

        juce::Thread::sleep(afterPacketPauseMs);
        ++run.packetNumber;
        --run.packetsLeft;
    }
    return true;
}

BlockEnd installBlock(UpdateRun& run)
{
    if (!readHeader(run) || !exchangeIdentity(run))
        return BlockEnd::stop;

    if (!engineState().skipVersionCheck)
    {
        const BlockEnd version = checkInstalledVersion(run);
        if (version != BlockEnd::done)
            return version;
    }

    if (!startBlock(run) || !transferPackets(run))
        return BlockEnd::stop;

    return BlockEnd::done;
}

// The run's end -----------------------------------------------------------

bool wholeFileRead(const UpdateRun& run)
{
    return run.stream->getPosition() >= run.stream->getTotalLength();
}

int finishRun(UpdateRun& run)
{
    run.stream.reset();
    const uint32_t wait = run.info.completionWaitMs;
    if (wait > 0)
        juce::Thread::sleep(static_cast<int>(std::min<uint32_t>(wait, INT_MAX)));

    textout("The update has been completed successfully!");
    return installed;
}

int stopRun(UpdateRun& run)
{
    run.stream.reset();
    if (run.stage == firstPacket)
        setText(run.errorText, "The update already finished.");

    textout(run.errorText);
    PutTextMain2(0, 0, run.stepText);
    return run.stage == firstPacket ? stoppedAtFirstPacket : stopped;
}
} // namespace

int runUpdate(const juce::File& file)
{
    auto run = std::make_unique<UpdateRun>();
    run->stream = file.createInputStream();

    textout("");
    if (run->stream == nullptr)
    {
        textout("File Open Error");
        return stopped;
    }

    reportProgress(0, 0, static_cast<int>(run->stream->getTotalLength()));
    showProgress(*run);

    for (;;)
    {
        if (installBlock(*run) == BlockEnd::stop)
            return stopRun(*run);

        if (wholeFileRead(*run))
            return finishRun(*run);
    }
}
