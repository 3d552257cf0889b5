#pragma once

#include "engine/DeviceDialogue.h"
#include "engine/EngineIo.h"
#include "engine/SystemFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The device already holds the file's version, or a newer one: the check's
    verdict and an update's reason to pass a block by say it alike. */
constexpr const char* alreadyInstalledText = "This version is already installed.";

/** What the start-up query learnt of the device. */
enum class QueryResult
{
    noIdentity,        // no identity answer, or one of a protocol newer than this tool
    needsUpdate,       // the file's version is newer than the device's (or the device was just prepared)
    upToDate,          // the device holds this version or a newer one
    otherProduct,      // the device's identifier differs from the file's
    noVersion,         // no usable version answer
    preparationFailed, // the model that needs the one-time preparation did not complete it
    identityRejected   // an identity answer came that does not answer the request
};

/** The device's version, as far as its reply told it. */
struct DeviceVersion
{
    bool known = false;
    uint8_t major = 0;
    uint8_t minor = 0;
};

/** True when the file's version is higher than the device's: a greater major
    number, or equal majors and a greater minor number. */
bool isFileVersionNewer(uint8_t fileMajor, uint8_t fileMinor, uint8_t deviceMajor, uint8_t deviceMinor);

/** The version an accepted version reply holds at place. */
DeviceVersion versionAt(const uint8_t* reply, const ReplyPlace& place);

/** The start-up check's two questions, as they are also asked after an
    update: who the device is (checkIdentityLimit, up to
    checkIdentityRequests requests) and which version of the block it runs
    (checkVersionLimit). True when a version answer was accepted: version
    holds it and the reply stands at place in io's reply buffer; otherwise
    failure says what failed (noIdentity, identityRejected or noVersion). */
bool askIdentityAndVersion(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version,
                           ReplyPlace& place, QueryResult& failure);

/** Whether a version reply at the start of io's reply buffer names the file's product. */
bool isReplyOfProduct(const uint8_t* reply, const SystemFileInfo& info);

/** Asks the device who it is and which version it runs; version is filled
    whenever a version answer was accepted. */
QueryResult queryDevice(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version);
