#pragma once

#include "engine/EngineIo.h"
#include "engine/ProtocolTimeLimits.h"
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

/** The start-up check's identity and version exchanges. */
constexpr ExchangeLimit checkIdentityLimit{checkIdentityLimitMs, replyTimeoutText};

/** A healthy USB device's first answer can take a few milliseconds past
    checkIdentityLimitMs: the start-up check asks again on silence, at most this many
    identity requests in all, each with the same limit. */
constexpr int checkIdentityRequests = 3;
constexpr ExchangeLimit checkVersionLimit{checkVersionLimitMs, replyTimeoutText};

/** The exchanges of each block of an update. */
constexpr ExchangeLimit updateIdentityLimit{updateIdentityLimitMs, "Time out. Retry update."};
constexpr ExchangeLimit updateVersionLimit{updateVersionLimitMs, replyTimeoutText};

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

/** As askVersion, after the identity was asked more than once: answers to the
    earlier identity requests may still arrive after the version request. Up
    to identityAnswersToPass of them are passed by, each with a
    "[Receive] PASSED" trace line, within the one limit. */
ExchangeResult askVersionPassingIdentityAnswers(EngineIo& io, const SystemFileInfo& info, ExchangeLimit limit,
                                                int identityAnswersToPass, char* errorText,
                                                ReplyPlace& place);

/** The start-up check's identity exchange: on silence within the limit it
    asks again, checkIdentityRequests in all, each request with its own limit
    and, after the first, a trace line; an answer to an earlier request that
    came after its limit, before the next request, is the device's answer too.
    Any answer ends the asking, whatever it says. identityRequests tells how
    many requests went out. */
DeviceIdentity askIdentityAtStartUp(EngineIo& io, const SystemFileInfo& info, char* errorText,
                                    int& identityRequests);
