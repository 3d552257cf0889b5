/*
 * Judges the blocks of a scan against the packet size a device announces and against each other.
 * SystemFileCheck::run passes each block through four checks, which append to one shared list of
 * findings, and then adds the header the reader refused, if there was one. No check stops the run,
 * so a block can have several findings. SystemFileCheck::refuses then reduces the list to a yes or
 * no, in which warnings do not count.
 */
#include "SystemFileCheck.h"

#include "engine/PreparationData.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr char packetSizeMessage[] = "Error - Packet size is not correct.";

// Two upper-case hex digits for each byte in use, separated by spaces: the bytes 1 and 10 give "01
// 0A". Bytes beyond the count are left out.
std::string productIdText(const SystemFileInfo& info)
{
    juce::String text;
    for (int i = 0; i < countProductIdBytes(info); ++i)
        text << (i > 0 ? " " : "")
             << juce::String::toHexString(info.productId[i]).paddedLeft('0', 2).toUpperCase();
    return text.toStdString();
}

// The lengths must match before the bytes are compared, so 41 and 41 01 differ although one begins
// with the other.
bool sameProductId(const SystemFileInfo& a, const SystemFileInfo& b)
{
    const int count = countProductIdBytes(a);
    return count == countProductIdBytes(b) && std::memcmp(a.productId, b.productId, size_t(count)) == 0;
}

// The index counts from 0 and the finding's block from 1. The index must belong to a block that
// was read, since its offset is looked up here.
CheckFinding findingAt(const SystemFileScan& scan, int index, std::string message, bool refuses = true)
{
    return {index + 1, scan.blocks[size_t(index)].offset, std::move(message), refuses};
}

void checkPacketSize(const SystemFileScan& scan, int index, uint32_t packetSize,
                     std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    // Has to return before the remainders below, which would divide by zero.
    if (packetSize == 0)
    {
        findings.push_back(findingAt(scan, index, std::string(packetSizeMessage) + " (packet size 0)"));
        return;
    }
    if (info.blockOffset % packetSize != 0)
        findings.push_back(findingAt(scan, index,
                                     std::string(packetSizeMessage) + " (block offset " +
                                         std::to_string(info.blockOffset) + " is not a multiple of " +
                                         std::to_string(packetSize) + ")"));
    // Tested apart from the offset, so one block can give two findings. With a packet size of 256,
    // a data size of 700 leaves 188 and is reported, while 512 or 0 leaves nothing and passes.
    if (info.dataSize % packetSize != 0)
        findings.push_back(findingAt(scan, index,
                                     std::string(packetSizeMessage) + " (data size " +
                                         std::to_string(info.dataSize) + " is not a multiple of " +
                                         std::to_string(packetSize) + ")"));
}

// Block 1 is the yardstick and matches itself. There must be at least one block, which the loop in
// run ensures.
void checkSameDevice(const SystemFileScan& scan, int index, std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& first = scan.blocks.front().info;
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    if (!sameProductId(first, info))
        findings.push_back(findingAt(scan, index,
                                     "product identifier " + productIdText(info) +
                                         " differs from block 1's " + productIdText(first)));
    // The updater sends no name, so a differing name alone does not stop an update.
    if (std::strcmp(first.name, info.name) != 0)
        findings.push_back(findingAt(scan, index,
                                     std::string("device name \"") + info.name +
                                         "\" differs from block 1's \"" + first.name + "\"",
                                     false));
}

// Every header byte the updater puts into a message must be a MIDI data byte.
void checkSevenBitFields(const SystemFileScan& scan, int index, std::vector<CheckFinding>& findings)
{
    // A MIDI data byte has its top bit clear, so 127 passes and 128 is the first value reported.
    constexpr uint8_t dataByteLimit = 0x80;
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    std::vector<std::pair<std::string, uint8_t>> sent = {{"blockCode", info.blockCode},
                                                         {"versionMajor", info.versionMajor},
                                                         {"versionMinor", info.versionMinor}};
    // Only the identifier bytes in use are added. An absent byte is marked 0xFF, and testing it
    // would report a byte that is no part of the identifier.
    for (int i = 0; i < countProductIdBytes(info); ++i)
        sent.emplace_back("productId byte " + std::to_string(i + 1), info.productId[i]);
    for (const auto& [field, value] : sent)
        if (value >= dataByteLimit)
            findings.push_back(findingAt(scan, index,
                                         field + " " + std::to_string(value) +
                                             " cannot be sent: exclusive message bytes are below 128"));
}

// The model that is prepared before its first update is recognised by its
// installed version 1.00; a block at 1.00 for it is then never newer than
// what the device holds.
void checkPreparationModel(const SystemFileScan& scan, int index, std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    // The length is compared first, so a longer identifier that merely begins with the same bytes
    // does not match.
    if (countProductIdBytes(info) == preparationProductIdSize &&
        std::memcmp(info.productId, preparationProductId, preparationProductIdSize) == 0 &&
        info.versionMajor == 1 && info.versionMinor == 0)
        findings.push_back(findingAt(scan, index,
                                     "version 1.00 for product identifier " + productIdText(info) +
                                         ", the model that is prepared at 1.00: never installed"));
}
} // namespace

// Findings come out in file order, block by block, with the refused header last.
std::vector<CheckFinding> SystemFileCheck::run(const SystemFileScan& scan, uint32_t announcedPacketSize)
{
    // A device may announce more than the cap, but blocks are then judged by the cap. An announced
    // 0 stays 0 and is reported for each block.
    const uint32_t packetSize = std::min(announcedPacketSize, packetSizeCap);
    std::vector<CheckFinding> findings;
    for (int i = 0; i < int(scan.blocks.size()); ++i)
    {
        checkPacketSize(scan, i, packetSize, findings);
        checkSameDevice(scan, i, findings);
        checkSevenBitFields(scan, i, findings);
        checkPreparationModel(scan, i, findings);
    }
    // The refused header is not among the scanned blocks, so findingAt cannot look it up and the
    // finding is built from the scan's own failure fields.
    if (scan.failed)
    {
        std::string message = scan.failure;
        // Only leftover bytes shorter than a header, after at least one good block, get this
        // addition. When block 1 itself fails there is no last block to speak of.
        if (scan.failedBlock > 1 && scan.bytesLeftAtFailure < systemFileHeaderSize)
            message += " (" + std::to_string(scan.bytesLeftAtFailure) +
                       " bytes after the last block are not a whole block)";
        findings.push_back({scan.failedBlock, scan.failedOffset, message, true});
    }
    return findings;
}

bool SystemFileCheck::refuses(const std::vector<CheckFinding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.refuses; });
}
