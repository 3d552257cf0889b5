/*
 * Checks what the header reader makes of a stream: whether it accepts the header, which text it
 * gives otherwise, which fields it fills and where it leaves the stream. The input mostly comes
 * from SystemFileWriter, so a change of the layout has to be made on both the writing and the
 * reading side. A successful read must end at the first data byte, because the walk over several
 * blocks skips dataSize bytes from there to reach the next header. The remaining tests cover the
 * seek and read helpers that such a walk relies on.
 */
#include "engine/SystemFile.h"
#include "systemfile/SystemFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The two sizes are separate so that the header can claim something else than what follows: (1000,
// 999) lacks one byte, and (1000, 1256) leaves 256 bytes after the data.
SystemFileBlock blockWithData(uint32_t dataSize, size_t bytesAfterHeader)
{
    SystemFileBlock block;
    block.dataSize = dataSize;
    block.data.assign(bytesAfterHeader, 0x5A);
    return block;
}

std::vector<uint8_t> fileOf(const SystemFileBlock& block)
{
    SystemFileWriter writer;
    writer.addBlock(block);
    return writer.toBytes();
}

struct ReadResult
{
    bool ok = false;
    std::string errorText;
    SystemFileInfo info;
    int64_t positionAfter = 0;
};

ReadResult readHeaderOf(const std::vector<uint8_t>& bytes)
{
    // With false the stream refers to the caller's bytes without copying them, so they must
    // outlive it.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    ReadResult result;
    char errorText[engineTextSize] = {};
    result.ok = readSystemFileHeader(stream, result.info, errorText);
    result.errorText = errorText;
    result.positionAfter = stream.getPosition();
    return result;
}

// The error text counts only for rows that fail, and isLastBlock only for rows that succeed.
struct HeaderCase
{
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    const char* errorText;
    bool isLastBlock;
};

// The block has no data and is otherwise left at its defaults, so the magic alone decides the
// result.
std::vector<uint8_t> withMagic(const char* magic)
{
    SystemFileBlock block;
    block.magic = magic;
    return fileOf(block);
}

// Works on its own copy of the bytes. A length beyond their size would pad them with zeros instead
// of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

const char* const tooShort = "Error - Header length is too short.";
const char* const illegalHeader = "Error - Illegal header string.";
const char* const fileTooShort = "Filesize Error(shorter than header parameter).";

std::vector<HeaderCase> headerCases()
{
    // A block is the last one only if nothing at all follows its data, so a single stray byte
    // already makes it not the last. The largest data size guards the length check against
    // wrapping: 256 + 0xFFFFFFFF in 32 bits is 255, and a file of 266 bytes would then seem long
    // enough.
    return {
        {"empty file", {}, false, tooShort, false},
        {"255 bytes", cut(fileOf(blockWithData(0, 0)), 255), false, tooShort, false},
        {"exactly 256 bytes, no data", fileOf(blockWithData(0, 0)), true, "", true},
        {"magic in other letter case", withMagic("Zarn System File"), false, illegalHeader, false},
        {"last magic byte differs", withMagic("ZARN SYSTEM FILe"), false, illegalHeader, false},
        {"magic with a terminator inside", withMagic("ZARN SYSTEM"), false, illegalHeader, false},
        {"data short by one", fileOf(blockWithData(1000, 999)), false, fileTooShort, false},
        {"data exactly as long as said", fileOf(blockWithData(1000, 1000)), true, "", true},
        {"a further block follows", fileOf(blockWithData(1000, 1256)), true, "", false},
        {"one stray byte follows", fileOf(blockWithData(1000, 1001)), true, "", false},
        {"largest data size, little data", fileOf(blockWithData(0xFFFFFFFFu, 10)), false, fileTooShort,
         false},
    };
}
} // namespace

TEST(SystemFileReader, JudgesEachHeaderCaseWithItsMessage)
{
    for (const auto& c : headerCases())
    {
        SCOPED_TRACE(c.what);
        const ReadResult result = readHeaderOf(c.bytes);
        EXPECT_EQ(result.ok, c.ok);
        if (c.ok)
        {
            EXPECT_EQ(result.info.isLastBlock, c.isLastBlock);
            EXPECT_EQ(result.positionAfter, systemFileHeaderSize)
                << "stream must stand at the first data byte";
        }
        else
        {
            EXPECT_EQ(result.errorText, c.errorText);
        }
    }
}

TEST(SystemFileReader, FillsEveryFieldFromItsOffset)
{
    // The fields get values that differ from one another, so a field read from its neighbour's
    // offset shows up. Bytes that differ within a value, as in 0x01020304, reveal a wrong byte
    // order too.
    SystemFileBlock block;
    block.name = "TARGET-DEVICE";
    block.block = "MAIN";
    block.spareByte1 = 0x11;
    block.blockCode = 0x22;
    block.versionMajor = 3;
    block.versionMinor = 7;
    block.productId[0] = 0x35;
    block.productId[1] = 0x12;
    block.productId[2] = 0x34;
    block.memberId = 0x05;
    block.startParameter = 0x01020304;
    block.spareValue = 0xA1B2C3D4;
    block.blockOffset = 0x00100000;
    block.spareByte2 = 0x66;
    block.completionWaitMs = 1500;
    // dataSize is not set here, yet 16 is expected below: the writer then takes the size of the
    // data.
    block.data.assign(16, 0x00);

    const ReadResult result = readHeaderOf(fileOf(block));
    ASSERT_TRUE(result.ok) << result.errorText;
    const SystemFileInfo& info = result.info;
    EXPECT_STREQ(info.name, "TARGET-DEVICE");
    EXPECT_STREQ(info.block, "MAIN");
    EXPECT_EQ(info.spareByte1, 0x11);
    EXPECT_EQ(info.blockCode, 0x22);
    EXPECT_EQ(info.versionMajor, 3);
    EXPECT_EQ(info.versionMinor, 7);
    EXPECT_EQ(info.productId[0], 0x35);
    EXPECT_EQ(info.productId[1], 0x12);
    EXPECT_EQ(info.productId[2], 0x34);
    EXPECT_EQ(info.memberId, 0x05);
    EXPECT_EQ(info.startParameter, 0x01020304u);
    EXPECT_EQ(info.spareValue, 0xA1B2C3D4u);
    EXPECT_EQ(info.blockOffset, 0x00100000u);
    EXPECT_EQ(info.dataSize, 16u);
    EXPECT_EQ(info.spareByte2, 0x66);
    EXPECT_EQ(info.completionWaitMs, 1500u);
    EXPECT_TRUE(info.isLastBlock);
}

TEST(SystemFileReader, TextFieldsThatFillTheirFieldAreKeptWholeAndTerminated)
{
    struct TextCase
    {
        std::string name, block, expectedName, expectedBlock;
    };
    // The first row fills the 16-byte name and the 8-byte block text completely, so the file holds
    // no terminator for either. The reader has to add one, which is why info.name needs 17
    // characters and info.block 9.
    const TextCase cases[] = {
        {"ABCDEFGHIJKLMNOP", "12345678", "ABCDEFGHIJKLMNOP", "12345678"},
        {"SHORT", "FX", "SHORT", "FX"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SystemFileBlock block;
        block.name = c.name;
        block.block = c.block;
        const ReadResult result = readHeaderOf(fileOf(block));
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(std::string(result.info.name), c.expectedName);
        EXPECT_EQ(result.info.name[16], '\0');
        EXPECT_EQ(std::string(result.info.block), c.expectedBlock);
        EXPECT_EQ(result.info.block[8], '\0');
    }
}

TEST(SystemFileReader, AllOnesCompletionWaitMeansNoWait)
{
    // Each pair is the value in the file and the value expected after reading. Only 0xFFFFFFFF is
    // turned into 0; its neighbour 0xFFFFFFFE comes through as it is.
    const uint32_t cases[][2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFEu, 0xFFFFFFFEu}, {0, 0}, {250, 250}};
    for (const auto& c : cases)
    {
        SystemFileBlock block;
        block.completionWaitMs = c[0];
        const ReadResult result = readHeaderOf(fileOf(block));
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.info.completionWaitMs, c[1]) << "file value " << c[0];
    }
}

TEST(SystemFileReader, CountsOneTwoOrThreeProductIdBytes)
{
    struct IdCase
    {
        uint8_t id[3];
        int count;
    };
    // Counting ends at the first 0xFF after the first byte, so 35 FF 12 counts as one although
    // another value follows. The first byte counts even if it is 0xFF, and 0x00 is an ordinary
    // identifier byte.
    const IdCase cases[] = {
        {{0x01, 0xFF, 0xFF}, 1}, {{0x35, 0xFF, 0x12}, 1}, {{0x35, 0x12, 0xFF}, 2},
        {{0x35, 0x12, 0x34}, 3}, {{0xFF, 0xFF, 0xFF}, 1}, {{0x00, 0x00, 0x00}, 3},
    };
    for (const auto& c : cases)
    {
        SystemFileInfo info;
        std::memcpy(info.productId, c.id, 3);
        EXPECT_EQ(countProductIdBytes(info), c.count)
            << int(c.id[0]) << " " << int(c.id[1]) << " " << int(c.id[2]);
    }
}

TEST(SystemFileReader, FieldsStayWrittenWhenTheDataIsShort)
{
    // The reader must fill the fields before it compares the data size with the stream. After this
    // failure dataSize still holds the 1000 that the header claims, not the 999 bytes present.
    SystemFileBlock block = blockWithData(1000, 999);
    block.versionMajor = 9;
    block.name = "DEV";
    const ReadResult result = readHeaderOf(fileOf(block));
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.info.versionMajor, 9);
    EXPECT_STREQ(result.info.name, "DEV");
    EXPECT_EQ(result.info.dataSize, 1000u);
}

TEST(SystemFileReader, NextReadAfterTheHeaderGivesTheFirstDataByte)
{
    SystemFileBlock block;
    // The first byte differs from those after it, so a stream left one byte too far would give
    // 0x01 instead.
    block.data = {0xC3, 0x01, 0x02};
    const std::vector<uint8_t> bytes = fileOf(block);
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    SystemFileInfo info;
    char errorText[engineTextSize] = {};
    ASSERT_TRUE(readSystemFileHeader(stream, info, errorText));

    uint8_t first = 0;
    int got = 0;
    ASSERT_TRUE(readStream(stream, &first, 1, got));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(first, 0xC3);
}

TEST(SystemFileReader, WalksEveryBlockOfAFileAsTheUpdateDoes)
{
    SystemFileWriter writer;
    const uint8_t codes[] = {1, 2, 3};
    // The empty block in the middle puts two headers back to back. The headers start at 0, 4352
    // and 4608, and the file ends at 5888.
    const size_t sizes[] = {4096, 0, 1024};
    for (int i = 0; i < 3; ++i)
    {
        SystemFileBlock block;
        block.blockCode = codes[i];
        block.data.assign(sizes[i], uint8_t(0x10 * i));
        writer.addBlock(block);
    }
    const std::vector<uint8_t> bytes = writer.toBytes();
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        SystemFileInfo info;
        char errorText[engineTextSize] = {};
        ASSERT_TRUE(readSystemFileHeader(stream, info, errorText)) << errorText;
        EXPECT_EQ(info.blockCode, codes[i]);
        EXPECT_EQ(info.dataSize, sizes[i]);
        // The second block has no data but is not the last, since the third header follows.
        EXPECT_EQ(info.isLastBlock, i == 2);
        // The reader leaves the stream at the data, so skipping dataSize bytes from the current
        // position leads to the next header, or to the end after the last block.
        seekFromCurrent(stream, info.dataSize);
    }
    EXPECT_TRUE(stream.isExhausted());
}

namespace
{
// Delivers at most a few bytes per read, as pipes and some file systems do.
class TricklingStream : public juce::InputStream
{
public:
    explicit TricklingStream(const std::vector<uint8_t>& bytesToDeliver) : bytes(bytesToDeliver) {}

    juce::int64 getTotalLength() override { return juce::int64(bytes.size()); }
    bool isExhausted() override { return position >= bytes.size(); }
    juce::int64 getPosition() override { return juce::int64(position); }
    bool setPosition(juce::int64 newPosition) override
    {
        // Keeps position within 0 and the size, on which the subtraction in read() depends: an
        // unsigned difference would wrap if position were larger.
        position = size_t(juce::jlimit<juce::int64>(0, getTotalLength(), newPosition));
        return true;
    }
    int read(void* destination, int count) override
    {
        // Takes the smallest of the requested count, 7 and what is left; a negative count becomes
        // 0. At the end it returns 0, so a caller that loops has to stop there. A 256-byte header
        // takes at least 37 reads, 36 of 7 bytes and one of 4.
        const int n = int(juce::jmin<size_t>(size_t(juce::jmax(0, count)), trickle, bytes.size() - position));
        std::memcpy(destination, bytes.data() + position, size_t(n));
        position += size_t(n);
        return n;
    }

private:
    static constexpr size_t trickle = 7;
    // Only a reference, so the vector must outlive the stream and keep its contents.
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
};
} // namespace

TEST(SystemFileReader, ReadsAWholeHeaderFromAStreamThatDeliversInPieces)
{
    // The file is complete, with 266 bytes. A reader that took the first short read of 7 bytes for
    // the end would report a header that is too short.
    const std::vector<uint8_t> bytes = fileOf(blockWithData(10, 10));
    TricklingStream stream(bytes);
    SystemFileInfo info;
    char errorText[engineTextSize] = {};
    EXPECT_TRUE(readSystemFileHeader(stream, info, errorText)) << errorText;
    EXPECT_EQ(stream.getPosition(), systemFileHeaderSize);
    EXPECT_TRUE(info.isLastBlock);
}

TEST(SystemFileStream, SeekCountsFromTheOriginItIsGiven)
{
    std::vector<uint8_t> bytes(1000, 0);
    using Seek = int64_t (*)(juce::InputStream&, int64_t);
    struct SeekCase
    {
        int64_t start, offset;
        Seek seek;
        const char* origin;
        int64_t expected;
    };
    // Each row starts at 100, so a seek that used the wrong origin would miss its expected value.
    // Offsets from the end are negative to go back into the data: -10 in 1000 bytes gives 990. The
    // seek also returns the position it reached.
    const SeekCase cases[] = {
        {100, 0, seekFromCurrent, "current", 100},  {100, 50, seekFromCurrent, "current", 150},
        {100, -40, seekFromCurrent, "current", 60}, {100, 0, seekFromEnd, "end", 1000},
        {100, -10, seekFromEnd, "end", 990},        {100, 20, seekFromStart, "start", 20},
    };
    for (const auto& c : cases)
    {
        juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
        stream.setPosition(c.start);
        EXPECT_EQ(c.seek(stream, c.offset), c.expected) << "from " << c.origin << " offset " << c.offset;
        EXPECT_EQ(stream.getPosition(), c.expected);
    }
}

TEST(SystemFileStream, ReadTellsHowManyBytesCame)
{
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    uint8_t buffer[16] = {};
    // Starts at a value that no read can give, so the check fails if the count is not written.
    int got = -1;
    EXPECT_TRUE(readStream(stream, buffer, 3, got));
    EXPECT_EQ(got, 3);
    // Fewer bytes than asked for is still a success, and so is none at the end; callers have to
    // look at the count to tell. These two bytes go to the front of the buffer again, which puts
    // the 5 at index 1.
    EXPECT_TRUE(readStream(stream, buffer, 16, got));
    EXPECT_EQ(got, 2);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_TRUE(readStream(stream, buffer, 16, got));
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(readStream(stream, buffer, 0, got));
    EXPECT_EQ(got, 0);
}
