#pragma once

#include "engine/EngineIo.h"

#include <cstdint>

// The one-time preparation of the one device model that needs it before its
// first update: that model is recognised by its product identifier at
// version 1.00, on the device and in a file alike.

/** The one-time preparation of the model that needs it. */
enum class PreparationResult
{
    done,
    startedBefore, // once per process: a second attempt sends nothing
    otherModel,    // the version reply is not of the model that needs it
    otherVersion,  // that model, at a version other than 1.00
    step1Unsent,
    step1Unanswered,
    step2Unsent,
    step2Unanswered,
    step3Unanswered,
    step4Unanswered
};

/** True for the count product identifier bytes of the model that is prepared. */
bool isPreparationModel(const uint8_t* productId, int count);

/** True for the version at which that model is prepared (1.00). */
bool isPreparationVersion(uint8_t major, uint8_t minor);

/** True when a version reply of length bytes comes from that model. */
bool isPreparationReply(const uint8_t* versionReply, int length);

/** True when a version reply of length bytes comes from that model at 1.00. */
bool needsPreparation(const uint8_t* versionReply, int length);

/** The one-time preparation, given the device's version reply of length bytes. */
PreparationResult prepareDevice(EngineIo& io, const uint8_t* versionReply, int length);
