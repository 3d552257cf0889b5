#pragma once

#include "systemfile/SystemFileBlock.h"

#include <juce_core/juce_core.h>

/** Reads the KEY=VALUE,... block descriptions of `nlbtool make`. The keys are
    the header field names that `nlbtool info --json` prints, plus the ways to
    give the data:

        name, block, magic                   texts
        blockCode, versionMajor, versionMinor, memberId ("none" or a byte),
        spareByte1, spareByte2               bytes
        version                              MAJOR.MINOR as shown, e.g. 1.05
        productId                            one to three bytes, A:B:C; absent bytes are FF
        startParameter, spareValue, blockOffset,
        dataSize, completionWaitMs           32-bit numbers (dataSize: the header's
                                             value when it must differ from the data)
        data                                 a file whose bytes are the block's data
        fill                                 COUNT or COUNT:BYTE, COUNT equal bytes
        pattern                              COUNT counting bytes 00 01 02 ...

    Numbers are decimal or 0x hexadecimal. */
class BlockDescription
{
public:
    /** Fills block from text; false with a one-line reason in error. Data files
        are read relative to baseFolder. */
    static bool parse(const juce::String& text, const juce::File& baseFolder, SystemFileBlock& block,
                      juce::String& error);

    /** A decimal or 0x hexadecimal number up to maximum; false when it is not one. */
    static bool parseNumber(const juce::String& text, uint64_t maximum, uint64_t& value);
};
