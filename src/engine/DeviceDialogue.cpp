#include "engine/DeviceDialogue.h"

#include "engine/EngineClock.h"
#include "engine/EngineOutputs.h"
#include "engine/Protocol.h"

#include <cstdio>

namespace
{
void setText(char* text, const char* value)
{
    std::snprintf(text, engineTextSize, "%s", value);
}

// Judges a received reply: it answers the request with at least bodySize body bytes.
ExchangeResult judgeReply(EngineIo& io, const SystemFileInfo& info, uint8_t replyCode, int bodySize,
                          char* errorText, ReplyPlace& place)
{
    const uint8_t* reply = io.replyBuffer.data();
    place.position = parseReply(reply, place.length, info, replyCode, errorText, nullptr);
    if (place.position <= 0)
        return ExchangeResult::rejected;

    if (!replyHasBody(reply, place.length, place.position, bodySize))
    {
        setText(errorText, "Rx Msg Error(Msg Code Error)");
        return ExchangeResult::rejected;
    }
    return ExchangeResult::accepted;
}

// Waits what is left of the limit for the next exclusive message.
ExchangeResult awaitReply(EngineIo& io, uint32_t waitMs, ExchangeLimit limit, char* errorText,
                          ReplyPlace& place)
{
    place.length = io.receiveReply(io.replyBuffer.data(), replyBufferSize, errorText, waitMs);
    if (place.length > 0)
        return ExchangeResult::accepted;

    setText(errorText, limit.timeoutText);
    return ExchangeResult::unanswered;
}

// Sends the request already built in the transmit buffer and takes a reply
// that answers it with at least bodySize body bytes.
ExchangeResult exchange(EngineIo& io, const SystemFileInfo& info, int requestLength, uint8_t replyCode,
                        int bodySize, ExchangeLimit limit, char* errorText, ReplyPlace& place)
{
    if (!io.sendExclusive(io.transmitBuffer.data(), requestLength))
        return ExchangeResult::unsent;

    if (awaitReply(io, limit.timeLimitMs, limit, errorText, place) != ExchangeResult::accepted)
        return ExchangeResult::unanswered;
    return judgeReply(io, info, replyCode, bodySize, errorText, place);
}

bool isIdentityAnswer(EngineIo& io, const SystemFileInfo& info, int length)
{
    char ignored[engineTextSize] = {};
    return parseReply(io.replyBuffer.data(), length, info, identityReplyCode, ignored, nullptr) > 0;
}
} // namespace

ExchangeResult askIdentity(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText,
                           ReplyPlace& place)
{
    const int length = buildIdentityRequest(io.transmitBuffer.data(), info);
    const auto result = exchange(io, info, length, identityReplyCode, 1, limit, errorText, place);
    if (result != ExchangeResult::accepted)
        return result;

    io.protocolCode = io.replyBuffer[static_cast<size_t>(place.position)];
    if (io.protocolCode >= 2)
    {
        setText(errorText, "Protocol code error(need newer tool).");
        return ExchangeResult::tooNew;
    }
    return ExchangeResult::accepted;
}

ExchangeResult askVersion(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText,
                          ReplyPlace& place)
{
    const int length = buildVersionRequest(io.transmitBuffer.data(), info);
    return exchange(io, info, length, versionReplyCode, 2, limit, errorText, place);
}

ExchangeResult askVersionPassingIdentityAnswers(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit,
                                                int identityAnswersToPass, char* errorText, ReplyPlace& place)
{
    if (!io.sendExclusive(io.transmitBuffer.data(), buildVersionRequest(io.transmitBuffer.data(), info)))
        return ExchangeResult::unsent;

    auto& clock = getEngineClock();
    const uint32_t start = clock.getMillisecondCounter();
    for (;;)
    {
        // Unsigned difference: a wrap of the counter does no harm.
        const uint32_t elapsed = clock.getMillisecondCounter() - start;
        const uint32_t left = elapsed < limit.timeLimitMs ? limit.timeLimitMs - elapsed : 0;
        if (awaitReply(io, left, limit, errorText, place) != ExchangeResult::accepted)
            return ExchangeResult::unanswered;
        if (identityAnswersToPass == 0 || !isIdentityAnswer(io, info, place.length))
            return judgeReply(io, info, versionReplyCode, 2, errorText, place);

        --identityAnswersToPass;
        io.getOutputs().writeTraceLine("[Receive] PASSED an answer to an earlier identity request");
    }
}
