#include "engine/DeviceQuery.h"

#include "engine/DeviceDialogue.h"
#include "engine/EngineOutputs.h"
#include "engine/PreparationData.h"
#include "engine/Protocol.h"
#include "engine/SystemFileCheck.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr uint32_t preparationTimeoutMs = 2000;
constexpr int preparationReplyLength = 4;
constexpr int fileNameSize = 1024;

constexpr int preparationIdPosition = 3;
constexpr int preparationVersionPosition = 7;
constexpr int preparationReplyMinimum = preparationVersionPosition + 2;

// The preparation is tried once per process, whatever its outcome.
std::atomic<bool> preparationStarted{false};

// Appends as much of the suffix as the 256-character text can still hold.
void appendText(char* text, const char* suffix)
{
    std::strncat(text, suffix, engineTextSize - 1 - std::strlen(text));
}

// The whole file is judged before its first block is described, so that a
// file an update could not send whole is refused before the device is asked.
bool openAndCheck(const juce::File& file, SystemFileInfo& info, bool& opened)
{
    std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
    opened = stream != nullptr;
    if (!opened)
        return false;

    const SystemFileVerdict verdict = checkSystemFile(*stream);
    if (!verdict.isAccepted())
        return false;

    info = verdict.blocks.front().info;
    return true;
}

void traceFileDescription(EngineIo& io, const SystemFileInfo& info)
{
    const auto version = formatVersion(info.versionMajor, info.versionMinor);

    io.PutTextMain1(200, 0, "Name :");
    io.PutTextMain1(210, 0, info.name);
    io.PutTextMain1(200, 1, "Block :");
    io.PutTextMain1(210, 1, info.block);
    io.PutTextMain1(200, 2, "Software Version :");
    io.PutTextMain1(200, 3, "Latest Software Version :");
    io.PutTextMain1(210, 3, version.c_str());
}

bool isPreparationModel(const uint8_t* reply, int length)
{
    return length >= preparationReplyMinimum &&
           std::memcmp(reply + preparationIdPosition, preparationProductId, preparationProductIdSize) == 0;
}

bool isAtVersion100(const uint8_t* reply)
{
    return reply[preparationVersionPosition] == 1 && reply[preparationVersionPosition + 1] == 0;
}

// The reply's own identifier bytes, all three as they stand, against the file's.
bool isSameProduct(const uint8_t* reply, const SystemFileInfo& info)
{
    return std::memcmp(reply + 3, info.productId, 3) == 0;
}

QueryResult queryResultOf(ExchangeResult identity)
{
    return identity == ExchangeResult::rejected ? QueryResult::identityRejected : QueryResult::noIdentity;
}

void traceDeviceVersion(EngineIo& io, const DeviceVersion& version, QueryResult result)
{
    auto text = formatVersion(version.major, version.minor);
    if (result == QueryResult::needsUpdate)
        text += " (needs update)";

    io.PutTextMain1(200, 2, "Software Version :");
    io.PutTextMain1(210, 2, text.c_str());
}

// Silence within the limit is not yet "no device": the check asks again, each
// repeated request with its own trace line and limit. An answer that came ends
// the asking, whatever it says; requestsMade tells how many went out.
ExchangeResult askIdentityAtStartUp(EngineIo& io, const SystemFileInfo& info, char* errorText,
                                    ReplyPlace& place, int& requestsMade)
{
    requestsMade = 1;
    auto result = askIdentity(io, info, checkIdentityLimit, errorText, place);
    while (result == ExchangeResult::unanswered && requestsMade < checkIdentityRequests)
    {
        ++requestsMade;
        char line[64] = {};
        std::snprintf(line, sizeof(line), "[Send] IDENTITY again, request %d of %d", requestsMade,
                      checkIdentityRequests);
        io.getOutputs().writeTraceLine(line);
        result = askIdentity(io, info, checkIdentityLimit, errorText, place);
    }
    return result;
}

enum class StepEnd
{
    answered,
    unsent,
    unanswered
};

// Sends one preparation message and waits for any answer. A step whose send is
// not judged waits for its answer even when the send failed.
StepEnd exchangePreparationStep(EngineIo& io, int length, bool judgeSend)
{
    if (!io.sendExclusive(io.transmitBuffer.data(), length) && judgeSend)
        return StepEnd::unsent;

    char errorText[engineTextSize] = {};
    if (io.receiveReply(io.replyBuffer.data(), preparationReplyLength, errorText, preparationTimeoutMs) == 0)
        return StepEnd::unanswered;

    return StepEnd::answered;
}
} // namespace

bool isFileVersionNewer(uint8_t fileMajor, uint8_t fileMinor, uint8_t deviceMajor, uint8_t deviceMinor)
{
    return fileMajor > deviceMajor || (fileMajor == deviceMajor && fileMinor > deviceMinor);
}

bool analyseSystemFile(EngineIo& io, const juce::File& file, SystemFileInfo& info)
{
    char fileName[fileNameSize] = {};
    file.getFileName().copyToUTF8(fileName, sizeof(fileName));

    char text[engineTextSize] = {};
    SystemFileInfo description;
    bool opened = false;

    if (!openAndCheck(file, description, opened))
    {
        const char* failure = opened ? "File Analyze Error" : "File Open Error";
        io.PutTextMain1(0, 0, failure);
        appendText(text, failure);
        appendText(text, " - ");
        appendText(text, fileName);
        io.textout(text);
        return false;
    }

    traceFileDescription(io, description);
    info = description;
    return true;
}

QueryResult queryDevice(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version)
{
    char errorText[engineTextSize] = {};
    ReplyPlace place;

    int identityRequests = 0;
    const auto identity = askIdentityAtStartUp(io, info, errorText, place, identityRequests);
    if (identity != ExchangeResult::accepted)
        return queryResultOf(identity);

    // The earlier requests' answers may still be on their way.
    if (askVersionPassingIdentityAnswers(io, info, checkVersionLimit, identityRequests - 1, errorText,
                                         place) != ExchangeResult::accepted)
        return QueryResult::noVersion;

    const uint8_t* reply = io.replyBuffer.data();
    version.known = true;
    version.major = reply[place.position];
    version.minor = reply[place.position + 1];

    auto result = QueryResult::needsUpdate;
    if (isPreparationModel(reply, place.length) && isAtVersion100(reply))
        result = prepareDevice(io, reply, place.length) == PreparationResult::done
                     ? QueryResult::needsUpdate
                     : QueryResult::preparationFailed;
    else if (!isSameProduct(reply, info))
        result = QueryResult::otherProduct;
    else if (!isFileVersionNewer(info.versionMajor, info.versionMinor, version.major, version.minor))
        result = QueryResult::upToDate;

    traceDeviceVersion(io, version, result);
    return result;
}

PreparationResult prepareDevice(EngineIo& io, const uint8_t* versionReply, int length)
{
    if (preparationStarted.exchange(true))
        return PreparationResult::startedBefore;

    if (!isPreparationModel(versionReply, length))
        return PreparationResult::otherModel;
    if (!isAtVersion100(versionReply))
        return PreparationResult::otherVersion;

    uint8_t* buffer = io.transmitBuffer.data();
    StepEnd end = exchangePreparationStep(io, buildPreparationMessage1(buffer), true);
    if (end != StepEnd::answered)
        return end == StepEnd::unsent ? PreparationResult::step1Unsent : PreparationResult::step1Unanswered;

    end = exchangePreparationStep(io, buildPreparationMessage2(buffer), true);
    if (end != StepEnd::answered)
        return end == StepEnd::unsent ? PreparationResult::step2Unsent : PreparationResult::step2Unanswered;

    // The third and fourth sends are not judged: the answer alone counts.
    if (exchangePreparationStep(io, buildPreparationMessage3(buffer), false) != StepEnd::answered)
        return PreparationResult::step3Unanswered;
    if (exchangePreparationStep(io, buildPreparationMessage4(buffer), false) != StepEnd::answered)
        return PreparationResult::step4Unanswered;

    return PreparationResult::done;
}
