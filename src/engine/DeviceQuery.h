#pragma once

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

/** Checks the whole file (every block, see checkSystemFile) and describes its
    first block in info; trace lines only. */
bool analyseSystemFile(EngineIo& io, const juce::File& file, SystemFileInfo& info);

/** Asks the device who it is and which version it runs; version is filled
    whenever a version answer was accepted. */
QueryResult queryDevice(EngineIo& io, const SystemFileInfo& info, DeviceVersion& version);

/** The one-time preparation, given the device's version reply of length bytes. */
PreparationResult prepareDevice(EngineIo& io, const uint8_t* versionReply, int length);
