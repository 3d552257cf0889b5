#include "engine/DeviceQuery.h"

#include "engine/DeviceDialogue.h"
#include "engine/DevicePreparation.h"
#include "engine/Protocol.h"

#include <cstring>

namespace
{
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
} // namespace

bool isFileVersionNewer(uint8_t fileMajor, uint8_t fileMinor, uint8_t deviceMajor, uint8_t deviceMinor)
{
    return fileMajor > deviceMajor || (fileMajor == deviceMajor && fileMinor > deviceMinor);
}

QueryResult queryDevice(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version)
{
    char errorText[engineTextSize] = {};
    ReplyPlace place;

    int identityRequests = 0;
    const auto identity = askIdentityAtStartUp(io, info, errorText, identityRequests);
    if (identity.result != ExchangeResult::accepted)
        return queryResultOf(identity.result);

    // The earlier requests' answers may still be on their way.
    if (askVersionPassingIdentityAnswers(io, info, checkVersionLimit, identityRequests - 1, errorText,
                                         place) != ExchangeResult::accepted)
        return QueryResult::noVersion;

    const uint8_t* reply = io.replyBuffer.data();
    version.known = true;
    version.major = reply[place.position];
    version.minor = reply[place.position + 1];

    auto result = QueryResult::needsUpdate;
    if (needsPreparation(reply, place.length))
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
