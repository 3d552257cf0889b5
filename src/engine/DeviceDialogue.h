#pragma once

#include "engine/EngineIo.h"
#include "engine/SystemFile.h"

#include <cstdint>

// The identity and version exchanges with the device, as the start-up check
// and every block of an update ask them, each with its own time limit.

/** How long an exchange waits for its reply, and the error text it leaves
    when none came. */
struct ExchangeLimit
{
    uint32_t timeLimitMs;
    const char* timeoutText;
};

/** The start-up check gives the device 10 ms to say who it is, then 5 s for its version. */
constexpr ExchangeLimit checkIdentityLimit{10, replyTimeoutText};
constexpr ExchangeLimit checkVersionLimit{5000, replyTimeoutText};

/** Each block of an update gives either answer 300 ms. */
constexpr ExchangeLimit updateIdentityLimit{300, "Time out. Retry update."};
constexpr ExchangeLimit updateVersionLimit{300, replyTimeoutText};

enum class ExchangeResult
{
    accepted,
    unsent,     // the request could not be sent
    unanswered, // no reply within the limit
    rejected,   // a reply came that does not answer the request
    tooNew      // the device speaks a protocol newer than this tool
};

/** Where an accepted reply stands in the io's reply buffer. */
struct ReplyPlace
{
    int length = 0;
    int position = 0; // of the body's first byte
};

/** What the device said of itself in an identity exchange. */
struct DeviceIdentity
{
    ExchangeResult result = ExchangeResult::unsent;
    uint8_t protocolCode = 0; // the reply's first body byte: 0 or 1 when accepted
    ReplyPlace place;         // where the reply stands in io's reply buffer
};

/** Asks who the device is. Unless accepted, errorText says why (except when
    the request could not be sent). */
DeviceIdentity askIdentity(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText);

/** Asks which version the device holds of the block; accepted, the reply has
    at least the two version bytes at place.position. */
ExchangeResult askVersion(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit, char* errorText,
                          ReplyPlace& place);
