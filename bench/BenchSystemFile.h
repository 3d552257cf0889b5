#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What a benchmark's system file holds. */
struct BenchFileSpec
{
    /** Data bytes over all blocks; a whole multiple of blocks × packetBytes. */
    uint64_t dataBytes = 0;
    int blocks = 1;
    /** The packet size the blocks' offsets and sizes are aligned to. */
    uint32_t packetBytes = 1024;
    /** Mostly 0xFF (one packet in sixteen carries varied bytes), for fill packets. */
    bool mostlyErased = false;
    /** Completion wait of the last block; the others have none. */
    uint32_t completionWaitMs = 0;
};

/** Block codes of the blocks, 1 upwards; product 10 20 30, member 01, version 1.02. */
constexpr uint8_t benchProductId[3] = {0x10, 0x20, 0x30};
constexpr uint8_t benchMemberId = 0x01;

/** Writes the file block by block, its data in chunks, so that even a file of
    many megabytes never sits whole in memory. False when it cannot be written. */
bool writeBenchSystemFile(const juce::File& file, const BenchFileSpec& spec);

/** Data bytes of one block. */
uint32_t benchBlockBytes(const BenchFileSpec& spec);

/** Packets the whole file is sent in. */
uint64_t benchPacketCount(const BenchFileSpec& spec);
