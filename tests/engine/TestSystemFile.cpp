/*
 * Makes the system files that tests feed to the code under test: testBlock fills in a block,
 * systemFileBytes turns blocks into bytes in list order, and the two write functions put them on
 * disk in the test case's folder. patternData supplies the content, the same for the same seed.
 */
#include "TestSystemFile.h"

#include "support/CaseContext.h"
#include "systemfile/SystemFileWriter.h"

namespace
{
// One folder per test case, removed when the case ends.
juce::File testFolder()
{
    return CaseContext::getCaseFolder();
}
} // namespace

SystemFileBlock testBlock(std::vector<uint8_t> data, uint32_t blockOffset, uint8_t blockCode)
{
    SystemFileBlock block;
    block.name = "TESTDEVICE";
    block.block = "MAIN";
    block.blockCode = blockCode;
    block.versionMajor = 1;
    block.versionMinor = 2;
    block.productId[0] = 0x10;
    block.productId[1] = 0x20;
    block.productId[2] = 0x30;
    block.memberId = 0x01;
    block.blockOffset = blockOffset;
    block.completionWaitMs = 0xFFFFFFFF;
    block.data = std::move(data);
    return block;
}

std::vector<uint8_t> systemFileBytes(const std::vector<SystemFileBlock>& blocks)
{
    SystemFileWriter writer;
    for (const auto& block : blocks)
        writer.addBlock(block);
    return writer.toBytes();
}

juce::File writeTestFile(const std::vector<uint8_t>& bytes, const juce::String& name)
{
    auto file = testFolder().getChildFile(name);
    file.replaceWithData(bytes.data(), bytes.size());
    if (bytes.empty())
        file.create(); // replacing with nothing deletes the file
    return file;
}

juce::File writeSystemFile(const std::vector<SystemFileBlock>& blocks, const juce::String& name)
{
    return writeTestFile(systemFileBytes(blocks), name);
}

std::vector<uint8_t> patternData(size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : data)
    {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low eight bits of such a generator repeat every 256
        // steps, which would make each 256-byte packet of a block the same.
        byte = static_cast<uint8_t>(state >> 16);
    }
    return data;
}
