#include "DeviceFitCheck.h"

#include "engine/DevicePreparation.h"
#include "engine/PacketNumbering.h"

#include <algorithm>
#include <cstring>

namespace
{
CheckFinding findingAt(const SystemFileScan& scan, int index, std::string message, bool refuses = true)
{
    return {index + 1, scan.blocks[size_t(index)].offset, std::move(message), refuses};
}

void checkPacketSize(const SystemFileScan& scan, int index, uint32_t packetSize,
                     std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    if (blockIsWholePackets(info, packetSize))
        return;
    // The updater's rule decides; the rest says which part breaks it.
    if (packetSize == 0)
    {
        findings.push_back(findingAt(scan, index, std::string(packetSizeErrorText) + " (packet size 0)"));
        return;
    }
    if (info.blockOffset % packetSize != 0)
        findings.push_back(findingAt(scan, index,
                                     std::string(packetSizeErrorText) + " (block offset " +
                                         std::to_string(info.blockOffset) + " is not a multiple of " +
                                         std::to_string(packetSize) + ")"));
    if (info.dataSize % packetSize != 0)
        findings.push_back(findingAt(scan, index,
                                     std::string(packetSizeErrorText) + " (data size " +
                                         std::to_string(info.dataSize) + " is not a multiple of " +
                                         std::to_string(packetSize) + ")"));
}

// The updater sends no name, so a differing name alone does not stop an update.
void checkSameName(const SystemFileScan& scan, int index, std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& first = scan.blocks.front().info;
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    if (std::strcmp(first.name, info.name) != 0)
        findings.push_back(findingAt(scan, index,
                                     std::string("device name \"") + info.name +
                                         "\" differs from block 1's \"" + first.name + "\"",
                                     false));
}

void checkNumberWidths(const SystemFileScan& scan, int index, uint32_t packetSize, int protocolCode,
                       std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    if (protocolCode == DeviceFitCheck::anyProtocol ||
        blockNumbersFit(info, packetSize, static_cast<uint8_t>(protocolCode)))
        return;

    const std::string what = protocolCode == 1 ? "its packet numbers, start parameter or data size do not "
                                                 "fit the 28 bits protocol 1 sends them in"
                                               : "its packet numbers do not fit the 14 bits protocol 0 sends "
                                                 "them in";
    // The updater's own words first, so that the tool and the updater read alike.
    findings.push_back(findingAt(scan, index,
                                 std::string(blockNumberingErrorText) + " (" + what + "; packet size " +
                                     std::to_string(packetSize) + ")"));
}

// The updater's own check, block by block, as the start-up check judges the file.
void addUpdaterFindings(const SystemFileScan& scan, int block, std::vector<CheckFinding>& findings)
{
    for (const auto& finding : scan.verdict.findings)
        if (finding.block == block)
            findings.push_back({finding.block, finding.offset, finding.reason, true});
}

// The model that is prepared before its first update is recognised by its
// installed version 1.00; a block at 1.00 for it is then never newer than
// what the device holds.
void checkPreparationModel(const SystemFileScan& scan, int index, std::vector<CheckFinding>& findings)
{
    const SystemFileInfo& info = scan.blocks[size_t(index)].info;
    if (isPreparationModel(info.productId, countProductIdBytes(info)) &&
        isPreparationVersion(info.versionMajor, info.versionMinor))
        findings.push_back(findingAt(scan, index,
                                     "version 1.00 for product identifier " + describeProductId(info) +
                                         ", the model that is prepared at 1.00: never installed"));
}
} // namespace

std::vector<CheckFinding> DeviceFitCheck::run(const SystemFileScan& scan, uint32_t announcedPacketSize,
                                              int protocolCode)
{
    const uint32_t packetSize = usablePacketSize(announcedPacketSize);
    std::vector<CheckFinding> findings;
    for (int i = 0; i < int(scan.blocks.size()); ++i)
    {
        checkPacketSize(scan, i, packetSize, findings);
        checkNumberWidths(scan, i, packetSize, protocolCode, findings);
        addUpdaterFindings(scan, i + 1, findings);
        checkSameName(scan, i, findings);
        checkPreparationModel(scan, i, findings);
    }
    // The header the reader refused, after every block it read.
    addUpdaterFindings(scan, int(scan.blocks.size()) + 1, findings);
    return findings;
}

bool DeviceFitCheck::refuses(const std::vector<CheckFinding>& findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.refuses; });
}
