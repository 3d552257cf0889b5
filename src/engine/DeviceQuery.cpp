#include "engine/DeviceQuery.h"

#include "engine/EngineIo.h"
#include "engine/PreparationData.h"
#include "engine/Protocol.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr uint32_t identityTimeoutMs = 10;
constexpr uint32_t versionTimeoutMs = 5000;
constexpr uint32_t preparationTimeoutMs = 2000;
constexpr int preparationReplyLength = 4;
constexpr int fileNameSize = 1024;

constexpr int preparationIdPosition = 3;
constexpr int preparationVersionPosition = 7;
constexpr int preparationReplyMinimum = preparationVersionPosition + 2;

constexpr uint8_t noMemberId = 0x80;

enum QueryResult
{
    queryNoIdentity = 0,
    queryNeedsUpdate = 1,
    queryUpToDate = 2,
    queryOtherProduct = 3,
    queryNoVersion = 4,
    queryPreparationFailed = 5,
    queryIdentityRejected = 6
};

// Appends as much of the suffix as the 256-character text can still hold.
void appendText(char* text, const char* suffix)
{
    std::strncat(text, suffix, engineTextSize - 1 - std::strlen(text));
}

void formatVersion(char* text, uint8_t major, uint8_t minor)
{
    std::snprintf(text, engineTextSize, "%d.%02d", major, minor);
}

bool openAndReadHeader(const juce::File& file, SystemFileInfo& info, bool& opened)
{
    std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
    opened = stream != nullptr;
    if (!opened)
        return false;

    char errorText[engineTextSize] = {};
    return readSystemFileHeader(*stream, info, errorText);
}

void traceFileDescription(const SystemFileInfo& info)
{
    char version[engineTextSize] = {};
    formatVersion(version, info.versionMajor, info.versionMinor);

    PutTextMain1(200, 0, "Name :");
    PutTextMain1(210, 0, info.name);
    PutTextMain1(200, 1, "Block :");
    PutTextMain1(210, 1, info.block);
    PutTextMain1(200, 2, "Software Version :");
    PutTextMain1(200, 3, "Latest Software Version :");
    PutTextMain1(210, 3, version);
}

// A version reply behind the three-byte identifier of the model that needs
// the preparation, at installed version 1.00.
bool isPreparationCandidate(const uint8_t* reply, int length)
{
    if (length < preparationReplyMinimum)
        return false;

    return std::memcmp(reply + preparationIdPosition, preparationProductId, 3) == 0 &&
           reply[preparationVersionPosition] == 1 && reply[preparationVersionPosition + 1] == 0;
}

// The reply's own identifier bytes, all three as they stand, against the file's.
bool isSameProduct(const uint8_t* reply, const SystemFileInfo& info)
{
    return std::memcmp(reply + 3, info.productId, 3) == 0;
}

int askIdentity(const SystemFileInfo& info, uint8_t* reply, char* errorText)
{
    auto& state = engineState();
    // Without the engine's buffers no request can be built, so none is sent.
    if (state.transmitBuffer == nullptr)
        return queryNoIdentity;

    if (!sendExclusive(state.transmitBuffer, buildIdentityRequest(state.transmitBuffer, info)))
        return queryNoIdentity;

    const int length = receiveReply(reply, replyBufferSize, errorText, identityTimeoutMs);
    if (length == 0)
        return queryNoIdentity;

    const int position = parseReply(reply, length, info, identityReplyCode, errorText, nullptr);
    if (position <= 0)
        return queryIdentityRejected;

    if (!replyHasBody(reply, length, position, 1))
    {
        std::snprintf(errorText, engineTextSize, "%s", "Rx Msg Error(Msg Code Error)");
        return queryIdentityRejected;
    }

    state.protocolCode = reply[position];
    if (state.protocolCode >= 2)
    {
        std::snprintf(errorText, engineTextSize, "%s", "Protocol code error(need newer tool).");
        return queryNoIdentity;
    }
    return queryNeedsUpdate;
}

// Returns the version's position in the reply, or 0 when none was accepted.
int askVersion(const SystemFileInfo& info, uint8_t* reply, int& length, char* errorText)
{
    auto& state = engineState();
    if (!sendExclusive(state.transmitBuffer, buildVersionRequest(state.transmitBuffer, info)))
        return 0;

    length = receiveReply(reply, replyBufferSize, errorText, versionTimeoutMs);
    if (length == 0)
        return 0;

    const int position = parseReply(reply, length, info, versionReplyCode, errorText, nullptr);
    if (position <= 0 || !replyHasBody(reply, length, position, 2))
        return 0;

    return position;
}

void traceDeviceVersion(uint8_t major, uint8_t minor, int result)
{
    char text[engineTextSize] = {};
    formatVersion(text, major, minor);
    if (result == queryNeedsUpdate)
        appendText(text, " (needs update)");

    PutTextMain1(200, 2, "Software Version :");
    PutTextMain1(210, 2, text);
}

// Sends one preparation message and waits for any answer. 0 when answered,
// else the step's send or wait failure code.
int exchangePreparationStep(uint8_t* message, uint8_t* buffer, int length, int sendFailure, int waitFailure)
{
    if (!sendExclusive(buffer, length) && sendFailure != 0)
        return sendFailure;

    char errorText[engineTextSize] = {};
    if (receiveReply(message, preparationReplyLength, errorText, preparationTimeoutMs) == 0)
        return waitFailure;

    return 0;
}
} // namespace

bool isFileVersionNewer(uint8_t fileMajor, uint8_t fileMinor, uint8_t deviceMajor, uint8_t deviceMinor)
{
    return fileMajor > deviceMajor || (fileMajor == deviceMajor && fileMinor > deviceMinor);
}

int buildIdentityRequest(uint8_t* buffer, const SystemFileInfo& info)
{
    int length = buildRequestHeader(buffer, info, identityRequestCode);
    if (info.memberId < noMemberId)
        buffer[length++] = info.memberId;

    buffer[length++] = endOfExclusive;
    return length;
}

int buildVersionRequest(uint8_t* buffer, const SystemFileInfo& info)
{
    int length = buildRequestHeader(buffer, info, versionRequestCode);
    buffer[length++] = info.blockCode;
    buffer[length++] = endOfExclusive;
    return length;
}

bool analyseSystemFile(const juce::File& file, SystemFileInfo& info)
{
    char fileName[fileNameSize] = {};
    file.getFileName().copyToUTF8(fileName, sizeof(fileName));

    char text[engineTextSize] = {};
    SystemFileInfo description;
    bool opened = false;

    if (!openAndReadHeader(file, description, opened))
    {
        const char* failure = opened ? "File Analyze Error" : "File Open Error";
        PutTextMain1(0, 0, failure);
        appendText(text, failure);
        appendText(text, " - ");
        appendText(text, fileName);
        textout(text);
        return false;
    }

    traceFileDescription(description);
    info = description;
    return true;
}

int queryDevice(const SystemFileInfo& info, uint8_t* deviceMajor, uint8_t* deviceMinor)
{
    uint8_t reply[replyBufferSize] = {};
    char errorText[engineTextSize] = {};

    const int identity = askIdentity(info, reply, errorText);
    if (identity != queryNeedsUpdate)
        return identity;

    int length = 0;
    const int position = askVersion(info, reply, length, errorText);
    if (position == 0)
        return queryNoVersion;

    const uint8_t major = reply[position];
    const uint8_t minor = reply[position + 1];
    if (deviceMajor != nullptr)
        *deviceMajor = major;
    if (deviceMinor != nullptr)
        *deviceMinor = minor;

    int result = queryNeedsUpdate;
    if (isPreparationCandidate(reply, length))
        result = prepareDevice(reply, engineState().transmitBuffer) == 0 ? queryNeedsUpdate
                                                                         : queryPreparationFailed;
    else if (!isSameProduct(reply, info))
        result = queryOtherProduct;
    else if (!isFileVersionNewer(info.versionMajor, info.versionMinor, major, minor))
        result = queryUpToDate;

    traceDeviceVersion(major, minor, result);
    return result;
}

int prepareDevice(uint8_t* message, uint8_t* buffer)
{
    auto& state = engineState();
    if (state.preparationDone)
        return 1;

    state.preparationDone = true;

    if (std::memcmp(message + preparationIdPosition, preparationProductId, 3) != 0)
        return -1;
    if (message[preparationVersionPosition] != 1 || message[preparationVersionPosition + 1] != 0)
        return -2;

    // The third and fourth sends are not judged: the answer alone counts.
    if (const int failure =
            exchangePreparationStep(message, buffer, buildPreparationMessage1(buffer), -1, -2))
        return failure;
    if (const int failure =
            exchangePreparationStep(message, buffer, buildPreparationMessage2(buffer), -3, -4))
        return failure;
    if (const int failure = exchangePreparationStep(message, buffer, buildPreparationMessage3(buffer), 0, -6))
        return failure;
    if (const int failure = exchangePreparationStep(message, buffer, buildPreparationMessage4(buffer), 0, -8))
        return failure;

    return 0;
}
