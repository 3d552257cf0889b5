#include "engine/UpdateSequence.h"

#include "engine/DeviceDialogue.h"
#include "engine/DeviceQuery.h"
#include "engine/EngineClock.h"
#include "engine/EngineIo.h"
#include "engine/PacketNumbering.h"
#include "engine/Protocol.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/SystemFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr uint8_t fillPacketsAllowed = 0x02;
constexpr uint8_t deferredWritingFlag = 0x01;
constexpr const char* successText = "The update has been completed successfully!";

/** How far the run has come, in order: a later stage is never undone. */
enum class RunStage
{
    nothingYet,
    blockInstalled,     // a block ended, and no packet of the run was acknowledged yet
    firstPacket,        // a packet was sent; none acknowledged yet
    packetAcknowledged, // the device took at least one packet of the run
};

enum class BlockEnd
{
    done,
    skipped,
    stop
};

/** What one block's identity and start replies set, and where its packets stand. */
struct BlockState
{
    // What the device's identity reply told.
    uint8_t protocolCode = 0;
    uint8_t deviceFlags = 0;
    uint32_t packetSize = 0;

    bool deferredWriting = false;
    bool writingCounted = false;
    uint32_t maxWritten = 0;
    uint32_t sentBytes = 0;
    uint32_t packetNumber = 0;
    uint32_t packetsLeft = 0;
};

/** One whole update: the file, the progress and the outcome, over every block. */
struct UpdateRun
{
    UpdateRun(EngineOutputs& outputs, const UpdateOptions& runOptions) : io(outputs), options(runOptions) {}

    EngineIo io;
    UpdateOptions options;
    std::unique_ptr<juce::InputStream> stream;
    SystemFileInfo info;
    uint32_t progressValue = 0;
    bool started = false;
    RunStage stage = RunStage::nothingYet;
    // The device answered the stop's request and refused it; a stop for want
    // of any answer (or of the file's data) is never taken for the device's word.
    bool refusedByDevice = false;
    char errorText[engineTextSize] = {};
    char stepText[engineTextSize] = {};

    BlockState block;
    // Every block header read, installed or passed by: what the device is asked of after the run.
    std::vector<SystemFileInfo> blocks;
};

// Percentages and shares are computed wide: a block of a few megabytes would
// overflow the product in 32 bits.
uint32_t scaled(uint32_t value, uint32_t numerator, uint32_t denominator)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * numerator / denominator);
}

void showProgress(UpdateRun& run)
{
    run.io.reportProgressValue(static_cast<int>(run.progressValue));
}

bool sendFromTransmitBuffer(UpdateRun& run, int length)
{
    return run.io.sendExclusive(run.io.transmitBuffer.data(), length);
}

void rejectShortReply(UpdateRun& run)
{
    writeEngineText(run.errorText, "Rx Msg Error(Msg Code Error)");
}

// Steps of one block ------------------------------------------------------

bool readHeader(UpdateRun& run)
{
    if (!readSystemFileHeader(*run.stream, run.info, run.errorText))
        return false;
    run.blocks.push_back(run.info);

    std::snprintf(run.stepText, engineTextSize, "FILE : Type=%s , Version=%s", run.info.block,
                  formatVersion(run.info.versionMajor, run.info.versionMinor).c_str());
    run.progressValue += systemFileHeaderSize;
    return true;
}

bool takePacketSize(UpdateRun& run, int position, int length)
{
    const uint8_t* reply = run.io.replyBuffer.data();
    const int sizeLength = run.block.protocolCode == 1 ? 4 : 2;

    // Protocol code, packet size and device flags must all have arrived.
    if (!replyHasBody(reply, length, position, 1 + sizeLength + 1))
    {
        rejectShortReply(run);
        return false;
    }

    const uint8_t* size = reply + position + 1;
    run.block.packetSize =
        usablePacketSize(run.block.protocolCode == 1 ? decodeValue28(size) : decodeValue14(size));

    // A size of 0 would divide by zero below; such a device cannot be served.
    if (!blockIsWholePackets(run.info, run.block.packetSize))
    {
        writeEngineText(run.errorText, packetSizeErrorText);
        return false;
    }

    run.block.deviceFlags = reply[position + 1 + sizeLength];
    return true;
}

bool exchangeIdentity(UpdateRun& run)
{
    const auto identity = askIdentity(run.io, run.info, updateIdentityLimit, run.errorText);
    if (identity.result != ExchangeResult::accepted)
        return false;

    run.block.protocolCode = identity.protocolCode;
    if (!takePacketSize(run, identity.place.position, identity.place.length))
        return false;

    // Numbers cut to their field would put the block in the wrong place.
    if (!blockNumbersFit(run.info, run.block.packetSize, run.block.protocolCode))
    {
        writeEngineText(run.errorText, blockNumberingErrorText);
        return false;
    }
    return true;
}

void skipBlock(UpdateRun& run)
{
    run.io.textout(run.errorText);
    seekFromCurrent(*run.stream, static_cast<int64_t>(run.info.dataSize));
    run.progressValue += run.info.dataSize;
    showProgress(run);
}

BlockEnd checkInstalledVersion(UpdateRun& run)
{
    ReplyPlace place;
    if (askVersion(run.io, run.info, updateVersionLimit, run.errorText, place) != ExchangeResult::accepted)
        return BlockEnd::stop;

    const uint8_t major = run.io.replyBuffer[static_cast<size_t>(place.position)];
    const uint8_t minor = run.io.replyBuffer[static_cast<size_t>(place.position + 1)];
    std::snprintf(run.stepText, engineTextSize, "Target Version : %s", formatVersion(major, minor).c_str());

    if (isFileVersionNewer(run.info.versionMajor, run.info.versionMinor, major, minor))
        return BlockEnd::done;

    writeEngineText(run.errorText, alreadyInstalledText);

    // Once a packet of this run has been acknowledged, a later stop must not
    // pass for a stop at the run's very first packet.
    if (run.stage != RunStage::packetAcknowledged)
        run.stage = RunStage::blockInstalled;

    if (run.info.isLastBlock && !run.started)
        return BlockEnd::stop;

    skipBlock(run);
    return BlockEnd::skipped;
}

/** A pause to a deadline on the precise counter; what the pause follows is shown during it. */
void pauseUntil(UpdateRun& run, double deadline)
{
    run.io.passOnChanges();
    getEngineClock().sleepUntil(deadline);
}

bool startBlock(UpdateRun& run)
{
    run.started = true;
    auto& io = run.io;
    const int request = buildStartRequest(io.transmitBuffer.data(), transmitBufferSize, run.info,
                                          run.block.protocolCode, run.block.packetSize);
    if (!sendFromTransmitBuffer(run, request))
        return false;

    uint8_t* reply = io.replyBuffer.data();
    const int length = io.receiveReply(reply, replyBufferSize, run.errorText, startLimitMs);
    if (length == 0)
        return false;

    // The device may need a moment after accepting the start, counted from
    // its answer: the work on the answer is done within that moment.
    auto& clock = getEngineClock();
    const double pauseEnd = clock.getPrecisePoint() + afterStartPauseMs;

    const auto parsed = parseReply(reply, length, run.info, statusReplyCode, run.errorText, false);
    if (parsed.kind != ParsedReply::Kind::body)
    {
        pauseUntil(run, pauseEnd);
        return false;
    }
    const int position = parsed.position;

    run.block.deferredWriting =
        replyHasBody(reply, length, position + 1, 1) && (reply[position + 1] & deferredWritingFlag) != 0;
    run.block.writingCounted = false;
    run.block.maxWritten = 0;
    run.block.sentBytes = 0;

    io.PutTextMain2(0, 0, "Now Updating...");
    io.textout("Waiting...");
    pauseUntil(run, pauseEnd);
    return true;
}

// Steps of one packet -----------------------------------------------------

bool isUniform(const uint8_t* data, uint32_t size)
{
    return std::all_of(data, data + size, [first = data[0]](uint8_t byte) { return byte == first; });
}

bool sendPacket(UpdateRun& run)
{
    auto& io = run.io;
    const uint8_t* data = io.dataBuffer.data();
    uint8_t* buffer = io.transmitBuffer.data();
    const bool fill =
        (run.block.deviceFlags & fillPacketsAllowed) != 0 && isUniform(data, run.block.packetSize);

    if (fill)
        return sendFromTransmitBuffer(run, buildFillPacket(buffer, transmitBufferSize, run.info,
                                                           run.block.protocolCode, run.block.packetNumber,
                                                           data[0]));

    if (!sendFromTransmitBuffer(run,
                                buildDataPacket(buffer, transmitBufferSize, run.info, run.block.protocolCode,
                                                run.block.packetNumber, data, run.block.packetSize)))
        return false;

    std::fill(io.replyBuffer.begin(), io.replyBuffer.end(), 0);
    return true;
}

void showWriting(UpdateRun& run, uint32_t writeProgress)
{
    const uint32_t done = writeProgress >> 16;
    const uint32_t total = writeProgress & 0xFFFF;
    if (total == 0)
        return;

    if (done > run.block.maxWritten)
    {
        run.block.maxWritten = done;
        run.io.reportProgressValue(
            static_cast<int>(run.progressValue + scaled(run.info.dataSize / 2, run.block.maxWritten, total)));
    }

    std::snprintf(run.stepText, engineTextSize, "Now Updating...(Writing %d%%)",
                  static_cast<int>(scaled(done, 100, total)));
    run.io.textout(run.stepText);
    run.io.PutTextMain2(0, 0, run.stepText);
}

bool awaitAcknowledgement(UpdateRun& run)
{
    for (;;)
    {
        uint8_t* reply = run.io.replyBuffer.data();
        const int length = run.io.receiveReply(reply, replyBufferSize, run.errorText, acknowledgementLimitMs);
        if (length == 0)
            return false;

        const auto parsed = parseReply(reply, length, run.info, statusReplyCode, run.errorText, true);
        if (parsed.kind == ParsedReply::Kind::rejected)
        {
            run.refusedByDevice = true;
            return false;
        }
        if (parsed.kind == ParsedReply::Kind::body)
            return true;

        showWriting(run, parsed.writeProgress);
    }
}

void countPacket(UpdateRun& run)
{
    const uint32_t packetSize = run.block.packetSize;
    run.block.sentBytes += packetSize;

    if (!run.block.deferredWriting)
    {
        run.progressValue += packetSize;
        std::snprintf(run.stepText, engineTextSize, "Now Updating...(%d%%)",
                      static_cast<int>(scaled(run.block.sentBytes, 100, run.info.dataSize)));
        run.io.textout(run.stepText);
        run.io.PutTextMain2(0, 0, run.stepText);
        return;
    }

    run.progressValue += packetSize / 2;
    if (run.block.maxWritten != 0)
    {
        writeEngineText(run.stepText, "Now Updating...(Writing 100%)");
        run.io.PutTextMain2(0, 0, run.stepText);

        // The writing's half of the block is counted once, however many
        // packets follow the first report.
        if (!run.block.writingCounted)
            run.progressValue += run.info.dataSize / 2;
        run.block.writingCounted = true;
        return;
    }

    std::snprintf(run.stepText, engineTextSize, "Now Updating...(Transmitting %d%%)",
                  static_cast<int>(scaled(run.block.sentBytes, 100, run.info.dataSize)));
    run.io.PutTextMain2(0, 0, run.stepText);
}

bool readPacketData(UpdateRun& run)
{
    int bytesRead = 0;
    readStream(*run.stream, run.io.dataBuffer.data(), static_cast<int>(run.block.packetSize), bytesRead);
    if (bytesRead == static_cast<int>(run.block.packetSize))
        return true;

    // The file shrank under us: never send a packet with bytes that did not come from it.
    writeEngineText(run.errorText, dataShorterThanHeaderText);
    return false;
}

bool transferPackets(UpdateRun& run)
{
    const uint32_t packetSize = run.block.packetSize;
    run.block.packetNumber = run.info.blockOffset / packetSize;
    run.block.packetsLeft = run.info.dataSize / packetSize;

    // No packet will report the header's share of a block without data.
    if (run.block.packetsLeft == 0)
        showProgress(run);

    while (run.block.packetsLeft > 0)
    {
        if (run.stage < RunStage::firstPacket)
            run.stage = RunStage::firstPacket;

        if (!readPacketData(run) || !sendPacket(run) || !awaitAcknowledgement(run))
            return false;

        // The pause runs from the acknowledgement: counting and showing the
        // packet take part of it instead of adding to it.
        const double pauseEnd = getEngineClock().getPrecisePoint() + afterPacketPauseMs;
        countPacket(run);
        run.stage = RunStage::packetAcknowledged;
        showProgress(run);

        pauseUntil(run, pauseEnd);
        ++run.block.packetNumber;
        --run.block.packetsLeft;
    }
    return true;
}

BlockEnd installBlock(UpdateRun& run)
{
    if (!readHeader(run) || !exchangeIdentity(run))
        return BlockEnd::stop;

    if (!run.options.skipVersionCheck)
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

UpdateResult finishRun(UpdateRun& run)
{
    run.stream.reset();
    const uint32_t wait = run.info.completionWaitMs;
    if (wait > 0)
    {
        run.io.passOnChanges();
        getEngineClock().sleep(static_cast<int>(std::min<uint32_t>(wait, INT_MAX)));
    }

    if (!run.options.verify)
    {
        run.io.textout(successText);
        return UpdateResult::installed;
    }

    // Every packet acknowledged is not yet the device running them: it has the last word.
    const auto verification = verifyUpdate(run.io, run.blocks, run.options.whereabouts);
    switch (verification.result)
    {
    case VerifyResult::verified:
        run.io.textout(successText);
        return UpdateResult::installed;
    case VerifyResult::notTaken:
        run.io.textout(describeNotTaken(verification).c_str());
        return UpdateResult::notTaken;
    case VerifyResult::unverified:
        break;
    }
    run.io.textout(unverifiedText);
    return UpdateResult::unverified;
}

UpdateResult stopRun(UpdateRun& run)
{
    run.stream.reset();
    // Only a refusal of the run's very first packet means the device already
    // has its file; silence there is a failure like any other.
    const bool alreadyFinished = run.stage == RunStage::firstPacket && run.refusedByDevice;
    if (alreadyFinished)
    {
        run.io.reportFirstPacketRefusal(run.errorText);
        writeEngineText(run.errorText, "The update already finished.");
    }

    run.io.textout(run.errorText);
    run.io.PutTextMain2(0, 0, run.stepText);
    return alreadyFinished ? UpdateResult::stoppedAtFirstPacket : UpdateResult::stopped;
}
} // namespace

UpdateResult runUpdate(const SystemFileImage& image, EngineOutputs& outputs, const UpdateOptions& options)
{
    auto run = std::make_unique<UpdateRun>(outputs, options);
    run->stream = std::make_unique<juce::MemoryInputStream>(image.bytes, false);

    run->io.textout("");
    run->io.reportProgressRange(static_cast<int>(run->stream->getTotalLength()));
    showProgress(*run);

    for (;;)
    {
        if (installBlock(*run) == BlockEnd::stop)
            return stopRun(*run);

        if (wholeFileRead(*run))
            return finishRun(*run);
    }
}

UpdateResult runUpdate(const juce::File& file, EngineOutputs& outputs, const UpdateOptions& options)
{
    const auto load = loadSystemFileImage(file);
    if (load.image == nullptr)
    {
        EngineIo io(outputs);
        io.textout("");
        io.textout("File Open Error");
        return UpdateResult::stopped;
    }
    return runUpdate(*load.image, outputs, options);
}

bool hasUpdateSucceeded(UpdateResult result)
{
    return result == UpdateResult::installed || result == UpdateResult::stoppedAtFirstPacket;
}

const char* getUpdateResultText(UpdateResult result)
{
    const bool saidByEngine = result == UpdateResult::notTaken || result == UpdateResult::unverified;
    return hasUpdateSucceeded(result) || saidByEngine ? "" : "Failed to update!";
}
