/*
 * Walks a system file from header to header and gathers the blocks it could read and the reasons
 * an update could not send them. A block joins the verdict before it is judged, because the
 * product comparison takes the first block from there. Findings about a header's values do not
 * stop the walk, so one pass can report several; a header the reader refuses ends it, as there is
 * no next block to go to. An empty list of findings is what makes a file accepted.
 */
#include "engine/SystemFileCheck.h"

#include <cstring>

namespace
{
// What travels inside an exclusive message must be a data byte.
constexpr uint8_t dataByteLimit = 0x80;
// The start request sends the major version with bit 6 set as its flag.
constexpr uint8_t versionMajorLimit = 0x40;

bool sameProductId(const SystemFileInfo& a, const SystemFileInfo& b)
{
    // Only bytes that count are compared: 7D FF 01 equals 7D FF 02, while 7D 01 FF and 7D 01 02
    // already differ in their counts, 2 and 3.
    const int count = countProductIdBytes(a);
    return count == countProductIdBytes(b) && std::memcmp(a.productId, b.productId, size_t(count)) == 0;
}

void add(SystemFileVerdict& verdict, SystemFileFault fault, int index, int64_t offset, std::string reason)
{
    verdict.findings.push_back({fault, index + 1, offset, std::move(reason)});
}

void checkSentValues(const CheckedBlock& block, int index, SystemFileVerdict& verdict)
{
    const SystemFileInfo& info = block.info;
    std::vector<std::pair<std::string, uint8_t>> sent = {{"blockCode", info.blockCode},
                                                         {"versionMinor", info.versionMinor}};
    // Bytes that do not count are left out, or the 0xFF that marks an absent one would be reported
    // as a value that cannot be sent.
    for (int i = 0; i < countProductIdBytes(info); ++i)
        sent.emplace_back("productId byte " + std::to_string(i + 1), info.productId[i]);

    for (const auto& [field, value] : sent)
        if (value >= dataByteLimit)
            add(verdict, SystemFileFault::notSevenBit, index, block.offset,
                field + " " + std::to_string(value) +
                    " cannot be sent: exclusive message bytes are below 128");

    // The major version is not in the list above, so a value such as 0x90 gives one finding here
    // and not two.
    if (info.versionMajor >= versionMajorLimit)
        add(verdict, SystemFileFault::versionTooHigh, index, block.offset,
            "versionMajor " + std::to_string(info.versionMajor) +
                " cannot be sent: the start request keeps bit 6 of it for its flag, so it is below 64");
}

void checkSameProduct(const CheckedBlock& block, int index, SystemFileVerdict& verdict)
{
    const SystemFileInfo& first = verdict.blocks.front().info;
    if (!sameProductId(first, block.info))
        add(verdict, SystemFileFault::otherProduct, index, block.offset,
            "product identifier " + describeProductId(block.info) + " differs from block 1's " +
                describeProductId(first));
}

// The reader refused the header at offset: says which fault that is.
void addReaderFailure(int index, int64_t offset, const char* readerText, SystemFileVerdict& verdict)
{
    const int64_t bytesLeft = verdict.fileSize - offset;
    std::string reason = readerText;
    auto fault = SystemFileFault::unreadableHeader;
    // The reader tells its reason by text alone, so the fault is found by comparing with the
    // constant it wrote. A file of 100 bytes keeps unreadableHeader, as no whole block comes
    // before them; 100 bytes after a whole block are a partialBlock.
    if (std::strcmp(readerText, dataShorterThanHeaderText) == 0)
        fault = SystemFileFault::missingData;
    else if (index > 0 && bytesLeft < systemFileHeaderSize)
    {
        fault = SystemFileFault::partialBlock;
        reason += " (" + std::to_string(bytesLeft) + " bytes after the last block are not a whole block)";
    }
    add(verdict, fault, index, offset, std::move(reason));
}
} // namespace

SystemFileVerdict checkSystemFile(juce::InputStream& stream)
{
    SystemFileVerdict verdict;
    verdict.fileSize = stream.getTotalLength();
    seekFromStart(stream, 0);

    // Each header's data size moves the reading on, so every pass reaches
    // either the end of the file or a header further on: the loop ends.
    for (int index = 0;; ++index)
    {
        CheckedBlock block;
        block.offset = seekFromCurrent(stream, 0);
        char errorText[engineTextSize] = {};
        if (!readSystemFileHeader(stream, block.info, errorText))
        {
            addReaderFailure(index, block.offset, errorText, verdict);
            return verdict;
        }

        verdict.blocks.push_back(block);
        checkSentValues(block, index, verdict);
        checkSameProduct(block, index, verdict);
        if (block.info.isLastBlock)
            return verdict;
        // The reader left the stream at the data, so a block at 0 with 16384 bytes of data puts
        // the next header at 256 + 16384 = 16640.
        seekFromCurrent(stream, block.info.dataSize);
    }
}

std::string describeFinding(const SystemFileFinding& finding)
{
    return "block " + std::to_string(finding.block) + " at offset " + std::to_string(finding.offset) + ": " +
           finding.reason;
}

std::string SystemFileVerdict::describeRefusal() const
{
    if (findings.empty())
        return {};

    auto text = describeFinding(findings.front());
    // The first is what an update would stop at; nlbtool check names the rest.
    if (findings.size() > 1)
        text += " (and " + std::to_string(findings.size() - 1) + " more: nlbtool check lists them)";
    return text;
}

std::string describeProductId(const SystemFileInfo& info)
{
    juce::String text;
    // Padding keeps two digits per byte, so 7D 01 FF reads "7D 01" and not "7D 1".
    for (int i = 0; i < countProductIdBytes(info); ++i)
        text << (i > 0 ? " " : "")
             << juce::String::toHexString(info.productId[i]).paddedLeft('0', 2).toUpperCase();
    return text.toStdString();
}
