/*
 * Asks the device for its identity, then its version, and turns the answers into a verdict against
 * the system file. The version question follows only an accepted identity. The accepted version
 * reply stays in io's reply buffer, where the preparation, product and version checks read it in
 * that order, and the first that applies decides the result.
 */
#include "engine/DeviceQuery.h"

#include "engine/DeviceDialogue.h"
#include "engine/DevicePreparation.h"
#include "engine/Protocol.h"

#include <cstring>

namespace
{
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
} // namespace

bool isFileVersionNewer(uint8_t fileMajor, uint8_t fileMinor, uint8_t deviceMajor, uint8_t deviceMinor)
{
    // File 2.0 is newer than device 1.9, as the minor numbers count only when the majors are
    // equal; equal versions are not newer.
    return fileMajor > deviceMajor || (fileMajor == deviceMajor && fileMinor > deviceMinor);
}

// The reply's own identifier bytes, all three as they stand, against the file's.
bool isReplyOfProduct(const uint8_t* reply, const SystemFileInfo& info)
{
    // Reads bytes 3 to 5 of the reply, so at least six must have arrived.
    return std::memcmp(reply + 3, info.productId, 3) == 0;
}

DeviceVersion versionAt(const uint8_t* reply, const ReplyPlace& place)
{
    return {true, reply[place.position], reply[place.position + 1]};
}

bool askIdentityAndVersion(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version,
                           ReplyPlace& place, QueryResult& failure)
{
    char errorText[engineTextSize] = {};
    // The accepted answer uses up one of these requests, so after three of them up to two answers
    // may still come ahead of the version's.
    int identityRequests = 0;
    const auto identity = askIdentityAtStartUp(io, info, errorText, identityRequests);
    if (identity.result != ExchangeResult::accepted)
    {
        failure = queryResultOf(identity.result);
        return false;
    }

    // The earlier requests' answers may still be on their way.
    if (askVersionPassingIdentityAnswers(io, info, checkVersionLimit, identityRequests - 1, errorText,
                                         place) != ExchangeResult::accepted)
    {
        failure = QueryResult::noVersion;
        return false;
    }

    version = versionAt(io.replyBuffer.data(), place);
    return true;
}

QueryResult queryDevice(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version)
{
    ReplyPlace place;
    auto failure = QueryResult::noIdentity;
    if (!askIdentityAndVersion(io, info, version, place, failure))
        return failure;

    const uint8_t* reply = io.replyBuffer.data();
    auto result = QueryResult::needsUpdate;
    // Preparation is looked at before the product, so a device that needs it is not compared by
    // identifier or version here: once prepared it gets needsUpdate, whatever version it reported.
    if (needsPreparation(reply, place.length))
        result = prepareDevice(io, reply, place.length) == PreparationResult::done
                     ? QueryResult::needsUpdate
                     : QueryResult::preparationFailed;
    else if (!isReplyOfProduct(reply, info))
        result = QueryResult::otherProduct;
    else if (!isFileVersionNewer(info.versionMajor, info.versionMinor, version.major, version.minor))
        result = QueryResult::upToDate;

    traceDeviceVersion(io, version, result);
    return result;
}
