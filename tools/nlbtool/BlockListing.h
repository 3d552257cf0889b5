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

    /** "%d.%02d", as the updater shows versions. */
    static juce::String versionText(uint8_t major, uint8_t minor);
    /** Text fields hold 8-bit characters; each byte is taken as one character. */
    static juce::String textOf(const char* bytes);
};
