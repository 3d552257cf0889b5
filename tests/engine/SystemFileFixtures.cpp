/*
 * Builds small system files as bytes, each paired with the fault and block the check must report,
 * or with none. All start from the same three good blocks: field changes are made on the blocks
 * before they are written out, tails and cuts on the finished bytes. The refused list is filtered
 * from the full one, so a new fixture is added in one place.
 */
#include "SystemFileFixtures.h"

#include "TestSystemFile.h"

#include <functional>

namespace
{
constexpr size_t blockBytes = 1024;

std::vector<SystemFileBlock> goodBlocks()
{
    return {testBlock(patternData(blockBytes, 1), 0, 1), testBlock(patternData(blockBytes, 2), 1024, 2),
            testBlock(patternData(blockBytes, 3), 2048, 3)};
}

// The good file with one change to its blocks.
std::vector<uint8_t> changed(const std::function<void(std::vector<SystemFileBlock>&)>& change)
{
    auto blocks = goodBlocks();
    change(blocks);
    return systemFileBytes(blocks);
}

// The added bytes are zeros: 1 or 100 of them are a partial block, while 256 fill a whole header
// and give unreadableHeader.
std::vector<uint8_t> withTail(size_t count)
{
    auto bytes = systemFileBytes(goodBlocks());
    bytes.insert(bytes.end(), count, 0);
    return bytes;
}

// The last block's data cut short by one byte: its header says more.
std::vector<uint8_t> lastDataCut()
{
    auto bytes = systemFileBytes(goodBlocks());
    bytes.pop_back();
    return bytes;
}
} // namespace

std::ostream& operator<<(std::ostream& stream, const SystemFileFixture& fixture)
{
    return stream << fixture.name;
}

// Expected blocks count from 1 but the lambdas index from 0, so a change to b[1] is expected in
// block 2. Bytes after the third block count as block 4.
std::vector<SystemFileFixture> systemFileFixtures()
{
    using F = SystemFileFault;
    return {
        {"GoodThreeBlocks", systemFileBytes(goodBlocks()), std::nullopt},
        {"MemberIdentifierOf0x90IsNotSent", changed([](auto& b) { b[1].memberId = 0x90; }), std::nullopt},
        {"ThirdIdByte0x80DoesNotCountAfterAnAbsentSecond",
         changed(
             [](auto& b)
             {
                 // All three blocks change alike, since differing identifiers would be refused as
                 // otherProduct. The 0xFF makes the second byte absent, so the 0x80 behind it is
                 // not judged.
                 for (auto& block : b)
                 {
                     block.productId[1] = 0xFF;
                     block.productId[2] = 0x80;
                 }
             }),
         std::nullopt},
        {"VersionMajor0x3FIsTheLargest", changed([](auto& b) { b[1].versionMajor = 0x3F; }), std::nullopt},
        {"ShortTail", withTail(100), F::partialBlock, 4},
        {"TailOfOneByte", withTail(1), F::partialBlock, 4},
        {"TailOfAWholeHeaderThatIsNone", withTail(256), F::unreadableHeader, 4},
        {"LastBlocksDataMissing", lastDataCut(), F::missingData, 3},
        {"BlockCode0x80", changed([](auto& b) { b[1].blockCode = 0x80; }), F::notSevenBit, 2},
        {"BlockCode0xF7", changed([](auto& b) { b[2].blockCode = 0xF7; }), F::notSevenBit, 3},
        {"VersionMinor0x80", changed([](auto& b) { b[1].versionMinor = 0x80; }), F::notSevenBit, 2},
        {"VersionMajor0x40", changed([](auto& b) { b[1].versionMajor = 0x40; }), F::versionTooHigh, 2},
        {"CountedIdByte0x80",
         changed(
             [](auto& b)
             {
                 // Changed in every block so that the identifiers still agree and the high bit is
                 // the fault, found first in block 1.
                 for (auto& block : b)
                     block.productId[1] = 0x80;
             }),
         F::notSevenBit, 1},
        {"ProductIdentifiersDiffer", changed([](auto& b) { b[2].productId[2] = 0x31; }), F::otherProduct, 3},
        {"ProductIdentifiersOfTwoLengths", changed([](auto& b) { b[1].productId[2] = 0xFF; }),
         F::otherProduct, 2},
    };
}

std::vector<SystemFileFixture> refusedSystemFileFixtures()
{
    std::vector<SystemFileFixture> refused;
    // The list is a fresh temporary that lives until the loop ends, so its fixtures can be moved
    // out.
    for (auto& fixture : systemFileFixtures())
        if (fixture.fault.has_value())
            refused.push_back(std::move(fixture));
    return refused;
}
