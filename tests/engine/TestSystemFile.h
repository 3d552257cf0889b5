#pragma once

#include "systemfile/SystemFileBlock.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** A block for the emulated device's default identity (product 10 20 30,
    member 01): block code 1 at version 1.02, "MAIN" of "TESTDEVICE", no
    completion wait, with the given data at the given offset. */
SystemFileBlock testBlock(std::vector<uint8_t> data, uint32_t blockOffset = 0, uint8_t blockCode = 1);

/** The bytes of a system file made of these blocks. */
std::vector<uint8_t> systemFileBytes(const std::vector<SystemFileBlock>& blocks);

/** Writes the bytes into a file of this test process's own folder. */
juce::File writeTestFile(const std::vector<uint8_t>& bytes, const juce::String& name = "system.nlb");
juce::File writeSystemFile(const std::vector<SystemFileBlock>& blocks,
                           const juce::String& name = "system.nlb");

/** Bytes that differ from packet to packet and cover every bit, from a seed. */
std::vector<uint8_t> patternData(size_t size, uint32_t seed = 1);
