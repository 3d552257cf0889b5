#include "engine/DeviceDialogue.h"

#include "engine/Protocol.h"

#include <cstdio>

namespace
{
// Sends the request already built in the transmit buffer and takes a reply
// that answers it with at least bodySize body bytes.
ExchangeResult exchange(EngineIo& io, const SystemFileInfo& info, int requestLength, uint8_t replyCode,
                        int bodySize, ExchangeLimit limit, char* errorText, ReplyPlace& place)
{
    if (!io.sendExclusive(io.transmitBuffer.data(), requestLength))
        return ExchangeResult::unsent;

    uint8_t* reply = io.replyBuffer.data();
    place.length = io.receiveReply(reply, replyBufferSize, errorText, limit.timeLimitMs);
    if (place.length == 0)
    {
        writeEngineText(errorText, limit.timeoutText);
        return ExchangeResult::unanswered;
    }

    const auto parsed = parseReply(reply, place.length, info, replyCode, errorText, false);
    if (parsed.kind != ParsedReply::Kind::body)
        return ExchangeResult::rejected;
    place.position = parsed.position;

    if (!replyHasBody(reply, place.length, place.position, bodySize))
    {
        writeEngineText(errorText, "Rx Msg Error(Msg Code Error)");
        return ExchangeResult::rejected;
    }
    return ExchangeResult::accepted;
}
} // namespace

DeviceIdentity askIdentity(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText)
{
    DeviceIdentity identity;
    const int length = buildIdentityRequest(io.transmitBuffer.data(), transmitBufferSize, info);
    identity.result = exchange(io, info, length, identityReplyCode, 1, limit, errorText, identity.place);
    if (identity.result != ExchangeResult::accepted)
        return identity;

    identity.protocolCode = io.replyBuffer[static_cast<size_t>(identity.place.position)];
    if (identity.protocolCode >= 2)
    {
        writeEngineText(errorText, "Protocol code error(need newer tool).");
        identity.result = ExchangeResult::tooNew;
    }
    return identity;
}

ExchangeResult askVersion(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText,
                          ReplyPlace& place)
{
    const int length = buildVersionRequest(io.transmitBuffer.data(), transmitBufferSize, info);
    return exchange(io, info, length, versionReplyCode, 2, limit, errorText, place);
}
