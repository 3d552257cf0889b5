#include "engine/DeviceDialogue.h"

#include "engine/EngineClock.h"
#include "engine/Protocol.h"

#include <cstdio>

namespace
{
// Judges the reply that stands in the reply buffer: it answers the request
// with at least bodySize body bytes.
ExchangeResult judgeReply(EngineIo& io, const SystemFileInfo& info, uint8_t replyCode, int bodySize,
                          char* errorText, ReplyPlace& place)
{
    const uint8_t* reply = io.replyBuffer.data();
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

// Waits up to waitMs for the next exclusive message into the reply buffer.
bool awaitReply(EngineIo& io, uint32_t waitMs, ExchangeLimit limit, char* errorText, ReplyPlace& place)
{
    place.length = io.receiveReply(io.replyBuffer.data(), replyBufferSize, errorText, waitMs);
    if (place.length > 0)
        return true;

    writeEngineText(errorText, limit.timeoutText);
    return false;
}

// Sends the request already built in the transmit buffer and takes a reply
// that answers it with at least bodySize body bytes.
ExchangeResult exchange(EngineIo& io, const SystemFileInfo& info, int requestLength, uint8_t replyCode,
                        int bodySize, ExchangeLimit limit, char* errorText, ReplyPlace& place)
{
    if (!io.sendExclusive(io.transmitBuffer.data(), requestLength))
        return ExchangeResult::unsent;

    if (!awaitReply(io, limit.timeLimitMs, limit, errorText, place))
        return ExchangeResult::unanswered;
    return judgeReply(io, info, replyCode, bodySize, errorText, place);
}

// What an accepted identity reply says; a protocol this tool does not speak refuses it.
DeviceIdentity identityOf(EngineIo& io, ExchangeResult result, const ReplyPlace& place, char* errorText)
{
    DeviceIdentity identity;
    identity.result = result;
    identity.place = place;
    if (result != ExchangeResult::accepted)
        return identity;

    identity.protocolCode = io.replyBuffer[static_cast<size_t>(place.position)];
    if (identity.protocolCode >= 2)
    {
        writeEngineText(errorText, "Protocol code error(need newer tool).");
        identity.result = ExchangeResult::tooNew;
    }
    return identity;
}

// An answer that came after the last request's limit and before now, if any.
bool takeLateAnswer(EngineIo& io, const SystemFileInfo& info, char* errorText, DeviceIdentity& identity)
{
    ReplyPlace place;
    place.length = io.takeWaitingExclusive(io.replyBuffer.data(), replyBufferSize);
    if (place.length == 0)
        return false;

    io.writeTrace("[Receive] LATE answer to the identity request, taken");
    identity = identityOf(io, judgeReply(io, info, identityReplyCode, 1, errorText, place), place, errorText);
    return true;
}

bool isIdentityAnswer(EngineIo& io, const SystemFileInfo& info, const ReplyPlace& place)
{
    char ignored[engineTextSize] = {};
    return parseReply(io.replyBuffer.data(), place.length, info, identityReplyCode, ignored, false).kind ==
           ParsedReply::Kind::body;
}
} // namespace

DeviceIdentity askIdentity(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText)
{
    const int length = buildIdentityRequest(io.transmitBuffer.data(), transmitBufferSize, info);
    ReplyPlace place;
    const auto result = exchange(io, info, length, identityReplyCode, 1, limit, errorText, place);
    return identityOf(io, result, place, errorText);
}

DeviceIdentity askIdentityAtStartUp(EngineIo& io, const SystemFileInfo& info, char* errorText,
                                    int& identityRequests)
{
    identityRequests = 1;
    auto identity = askIdentity(io, info, checkIdentityLimit, errorText);
    while (identity.result == ExchangeResult::unanswered && identityRequests < checkIdentityRequests)
    {
        // The next request would drop it as stale: an answer that is only late
        // is the device's all the same.
        if (takeLateAnswer(io, info, errorText, identity))
            break;

        ++identityRequests;
        char line[64] = {};
        std::snprintf(line, sizeof(line), "[Send] IDENTITY again, request %d of %d", identityRequests,
                      checkIdentityRequests);
        io.writeTrace(line);
        identity = askIdentity(io, info, checkIdentityLimit, errorText);
    }
    return identity;
}

ExchangeResult askVersion(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText,
                          ReplyPlace& place)
{
    const int length = buildVersionRequest(io.transmitBuffer.data(), transmitBufferSize, info);
    return exchange(io, info, length, versionReplyCode, 2, limit, errorText, place);
}

ExchangeResult askVersionPassingIdentityAnswers(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit,
                                                int identityAnswersToPass, char* errorText, ReplyPlace& place)
{
    const int length = buildVersionRequest(io.transmitBuffer.data(), transmitBufferSize, info);
    if (!io.sendExclusive(io.transmitBuffer.data(), length))
        return ExchangeResult::unsent;

    auto& clock = getEngineClock();
    const uint32_t start = clock.getMillisecondCounter();
    for (;;)
    {
        // Unsigned difference: a wrap of the counter does no harm.
        const uint32_t elapsed = clock.getMillisecondCounter() - start;
        const uint32_t left = elapsed < limit.timeLimitMs ? limit.timeLimitMs - elapsed : 0;
        if (!awaitReply(io, left, limit, errorText, place))
            return ExchangeResult::unanswered;
        if (identityAnswersToPass == 0 || !isIdentityAnswer(io, info, place))
            return judgeReply(io, info, versionReplyCode, 2, errorText, place);

        --identityAnswersToPass;
        io.writeTrace("[Receive] PASSED an answer to an earlier identity request");
    }
}
