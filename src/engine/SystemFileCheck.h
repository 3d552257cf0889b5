#pragma once

#include "engine/SystemFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

/** Why a system file cannot be installed whole. */
enum class SystemFileFault
{
    unreadableHeader, // the reader refused a header (too short, or not a system file's)
    missingData,      // fewer bytes after a header than its data size
    partialBlock,     // bytes after the last whole block that cannot be a whole block
    notSevenBit,      // a header value that travels inside a message is 0x80 or more
    versionTooHigh,   // versionMajor 0x40 or more: the start request keeps bit 6 for its flag
    otherProduct      // a block for another product identifier than the first block's
};

/** One reason the file cannot be installed, and where. */
struct SystemFileFinding
{
    SystemFileFault fault = SystemFileFault::unreadableHeader;
    int block = 0; // counted from 1
    int64_t offset = 0;
    std::string reason;
};

/** One block header the reader accepted, and where it starts. */
struct CheckedBlock
{
    int64_t offset = 0;
    SystemFileInfo info;
};

/** What the whole-file check found: every header the reader accepted, in the
    order an update reads them, and every reason the file cannot be installed. */
struct SystemFileVerdict
{
    std::vector<CheckedBlock> blocks;
    std::vector<SystemFileFinding> findings;
    /** Bytes of the file, as the stream gave its length. */
    int64_t fileSize = 0;

    /** True when every block can be sent as it stands. */
    bool isAccepted() const { return findings.empty(); }

    /** The first finding's reason; empty when the file was accepted. */
    std::string getReason() const { return findings.empty() ? std::string() : findings.front().reason; }

    /** The first finding where nlbtool check puts it, "block 2 at offset
        16640: Filesize Error(shorter than header parameter).", and how many
        more there are; empty when the file was accepted. */
    std::string describeRefusal() const;
};

/** Reads every block of the file from the stream's start, each header with
    the updater's own reader, and judges what an update would send of it: each
    block whole, nothing after the last one, every header value that travels
    inside a message a data byte, and one product for all. A file it accepts
    is never cut short by the reader during an update, and no header byte of it
    ends an exclusive message early. */
SystemFileVerdict checkSystemFile(juce::InputStream& stream);

/** "block 2 at offset 16640: REASON": a finding as an owner reads it. */
std::string describeFinding(const SystemFileFinding& finding);

/** The product identifier bytes that count, as hexadecimal pairs ("7D 01"). */
std::string describeProductId(const SystemFileInfo& info);
