#pragma once

#include "SystemFileScan.h"

#include <juce_core/juce_core.h>

/** What `nlbtool info` prints: every block with its offset and header fields,
    as an aligned table or as JSON. */
class BlockListing
{
public:
    static juce::String asTable(const SystemFileScan& scan);
    static juce::String asJson(const SystemFileScan& scan, const juce::String& fileName);

    /** Text fields hold 8-bit characters; each byte is taken as one character. */
    static juce::String textOf(const char* bytes);
};
