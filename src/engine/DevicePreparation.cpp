/*
 * Recognises from a version reply the model and version to prepare, then runs four send-and-answer
 * steps through the buffers of EngineIo. Each message is built in the transmit buffer just before
 * it is sent, and the first step that fails ends the run with a result of its own. The
 * once-per-process flag is set before the reply is examined, so a call that ends in otherModel or
 * otherVersion uses up the attempt too; needsPreparation asks the same question without touching
 * the flag.
 */
#include "engine/DevicePreparation.h"

#include "core/ProcessContext.h"
#include "engine/EngineText.h"
#include "engine/PreparationData.h"
#include "engine/Protocol.h"
#include "engine/ProtocolTimeLimits.h"

#include <cstring>

namespace
{
constexpr int preparationReplyLength = 4;

// Where a version reply holds the product identifier and the version.
constexpr int preparationIdPosition = 3;
constexpr int preparationVersionPosition = 7;
// The major version is at 7 and the minor at 8, so a reply needs at least 9 bytes.
constexpr int preparationReplyMinimum = preparationVersionPosition + 2;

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
    // The send stands first in the condition so that it happens whatever judgeSend says.
    if (!io.sendExclusive(io.transmitBuffer.data(), length) && judgeSend)
        return StepEnd::unsent;

    char errorText[engineTextSize] = {};
    // Only whether something arrived counts: neither the answer's bytes nor errorText is looked
    // at.
    if (io.receiveReply(io.replyBuffer.data(), preparationReplyLength, errorText, preparationLimitMs) == 0)
        return StepEnd::unanswered;

    return StepEnd::answered;
}
} // namespace

bool isPreparationModel(const uint8_t* productId, int count)
{
    // The count is compared first, so memcmp never reads past a shorter identifier.
    return count == preparationProductIdSize &&
           std::memcmp(productId, preparationProductId, preparationProductIdSize) == 0;
}

bool isPreparationVersion(uint8_t major, uint8_t minor)
{
    return major == 1 && minor == 0;
}

bool isPreparationReply(const uint8_t* versionReply, int length)
{
    return length >= preparationReplyMinimum &&
           isPreparationModel(versionReply + preparationIdPosition, preparationProductIdSize);
}

bool needsPreparation(const uint8_t* versionReply, int length)
{
    // The length check inside isPreparationReply must come first: it makes the two version bytes
    // readable.
    return isPreparationReply(versionReply, length) &&
           isPreparationVersion(versionReply[preparationVersionPosition],
                                versionReply[preparationVersionPosition + 1]);
}

PreparationResult prepareDevice(EngineIo& io, const uint8_t* versionReply, int length)
{
    // Tried once per process (its context), whatever its outcome.
    if (getProcessContext().preparationStarted.exchange(true))
        return PreparationResult::startedBefore;

    // versionReply is read only before the first step, because the steps' answers overwrite
    // io.replyBuffer, where a caller's reply may stand.
    if (!isPreparationReply(versionReply, length))
        return PreparationResult::otherModel;
    if (!isPreparationVersion(versionReply[preparationVersionPosition],
                              versionReply[preparationVersionPosition + 1]))
        return PreparationResult::otherVersion;

    uint8_t* buffer = io.transmitBuffer.data();
    // The builder runs as an argument, so the message is in the buffer before the exchange sends
    // it.
    StepEnd end = exchangePreparationStep(io, buildPreparationMessage1(buffer, transmitBufferSize), true);
    if (end != StepEnd::answered)
        return end == StepEnd::unsent ? PreparationResult::step1Unsent : PreparationResult::step1Unanswered;

    end = exchangePreparationStep(io, buildPreparationMessage2(buffer, transmitBufferSize), true);
    if (end != StepEnd::answered)
        return end == StepEnd::unsent ? PreparationResult::step2Unsent : PreparationResult::step2Unanswered;

    // The third and fourth sends are not judged: the answer alone counts.
    if (exchangePreparationStep(io, buildPreparationMessage3(buffer, transmitBufferSize), false) !=
        StepEnd::answered)
        return PreparationResult::step3Unanswered;
    if (exchangePreparationStep(io, buildPreparationMessage4(buffer, transmitBufferSize), false) !=
        StepEnd::answered)
        return PreparationResult::step4Unanswered;

    return PreparationResult::done;
}
