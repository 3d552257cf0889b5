#pragma once

#include "engine/EngineText.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** Size of every block header of a system file. */
constexpr int systemFileHeaderSize = 256;

/** The reader's texts for a header cut short by the end of the file, and for
    a header whose data is not all in the file. */
constexpr const char* headerTooShortText = "Error - Header length is too short.";
constexpr const char* dataShorterThanHeaderText = "Filesize Error(shorter than header parameter).";

/** A member identifier of this value or more names no member: the requests
    then carry none. */
constexpr uint8_t noMemberId = 0x80;

/** Description of one block of a system file, as its header gives it. */
struct SystemFileInfo
{
    char name[17] = {};
    uint8_t productId[3] = {};
    uint8_t memberId = 0;
    uint8_t spareByte2 = 0;
    uint32_t completionWaitMs = 0;
    char block[9] = {};
    uint32_t startParameter = 0;
    uint32_t spareValue = 0;
    uint32_t blockOffset = 0;
    uint32_t dataSize = 0;
    uint8_t spareByte1 = 0;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint8_t blockCode = 0;
    bool isLastBlock = false;
};

/** Number of product identifier bytes that count (1, 2 or 3): byte 2 unless
    0xFF, byte 3 unless 0xFF and only when byte 2 counts. */
int countProductIdBytes(const SystemFileInfo& info);

/** Reads and checks the block header at the stream's position. On success the
    stream stands at the block's first data byte; on failure errorText (256
    characters) holds the reason. */
bool readSystemFileHeader(juce::InputStream& stream, SystemFileInfo& info, char* errorText);

/** Reads up to count bytes; always true, bytesRead tells how many came. */
bool readStream(juce::InputStream& stream, uint8_t* buffer, int count, int& bytesRead);

/** Move the stream offset bytes from its current position, from its end (its
    total length) or from its start; each returns the new position.
    seekFromCurrent(stream, 0) tells the position without moving. */
int64_t seekFromCurrent(juce::InputStream& stream, int64_t offset);
int64_t seekFromEnd(juce::InputStream& stream, int64_t offset);
int64_t seekFromStart(juce::InputStream& stream, int64_t offset);
