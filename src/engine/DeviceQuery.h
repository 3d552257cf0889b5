#pragma once

#include "engine/SystemFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** True when the file's version is higher than the device's: a greater major
    number, or equal majors and a greater minor number. */
bool isFileVersionNewer(uint8_t fileMajor, uint8_t fileMinor, uint8_t deviceMajor, uint8_t deviceMinor);

/** The identity request (with the member identifier when it is below 0x80)
    and the version request of the block; each returns its length. */
int buildIdentityRequest(uint8_t* buffer, const SystemFileInfo& info);
int buildVersionRequest(uint8_t* buffer, const SystemFileInfo& info);

/** Reads and checks the first block header; trace lines only. */
bool analyseSystemFile(const juce::File& file, SystemFileInfo& info);

/** Asks the device who it is and which version it runs; result 0 to 6. */
int queryDevice(const SystemFileInfo& info, uint8_t* deviceMajor, uint8_t* deviceMinor);

/** The one-time preparation of the model that needs it: 0 done, 1 started
    before in this process, negative on failure. */
int prepareDevice(uint8_t* message, uint8_t* buffer);
