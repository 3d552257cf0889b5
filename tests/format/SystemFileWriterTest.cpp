/*
 * Checks the writer at three levels: the raw bytes of one header, texts too long for their fields,
 * and a whole file on disk. The first test looks at the bytes directly and so fixes the layout
 * without the reader, while the second reads its result back. Blocks go in through addBlock() and
 * come out through toBytes() or writeToFile().
 */
#include "systemfile/SystemFileWriter.h"
#include "engine/SystemFile.h"

#include <gtest/gtest.h>

TEST(SystemFileWriter, WritesHeaderFieldsAtTheirOffsetsLittleEndian)
{
    SystemFileBlock block;
    block.name = "ABC";
    block.blockOffset = 0x04030201;
    // Set explicitly although the block has no data, and the writer must keep it. Being
    // little-endian, it puts 0x0D at byte 60 and 0x0A at 63.
    block.dataSize = 0x0A0B0C0D;
    block.completionWaitMs = 0xFFFFFFFF;
    // Left uninitialised, so the zeros expected from byte 72 on must come from writeHeader()
    // itself.
    uint8_t header[SystemFileWriter::headerSize];
    SystemFileWriter::writeHeader(block, header);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 16), "ZARN SYSTEM FILE");
    EXPECT_EQ(header[16], 'A');
    EXPECT_EQ(header[19], 0);
    EXPECT_EQ(header[56], 0x01);
    EXPECT_EQ(header[59], 0x04);
    EXPECT_EQ(header[60], 0x0D);
    EXPECT_EQ(header[63], 0x0A);
    for (int i = 68; i < 72; ++i)
        EXPECT_EQ(header[i], 0xFF);
    for (int i = 72; i < SystemFileWriter::headerSize; ++i)
        ASSERT_EQ(header[i], 0) << "unread byte " << i;
}

TEST(SystemFileWriter, CutsTextsThatAreTooLongForTheirField)
{
    SystemFileBlock block;
    block.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    block.block = "0123456789";
    SystemFileWriter writer;
    writer.addBlock(block);
    const std::vector<uint8_t> bytes = writer.toBytes();
    ASSERT_EQ(bytes.size(), 256u);
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    SystemFileInfo info;
    char errorText[engineTextSize] = {};
    ASSERT_TRUE(readSystemFileHeader(stream, info, errorText));
    EXPECT_STREQ(info.name, "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(info.block, "01234567");
    // Without the cut after eight characters, the '8' of the block text would land here.
    EXPECT_EQ(info.spareByte1, 0) << "the block text must not run into the next field";
}

TEST(SystemFileWriter, WritesAFileThroughATemporaryAndReadsDataFiles)
{
    // createTempFile() only picks an unused name, so the folder still has to be created.
    const juce::File folder = juce::File::createTempFile("writer");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File data = folder.getChildFile("data.bin");
    ASSERT_TRUE(data.replaceWithData("\x01\x02\x83", 3));

    SystemFileBlock block;
    juce::String error;
    ASSERT_TRUE(SystemFileWriter::readDataFile(data, block.data, error)) << error;
    EXPECT_EQ(block.data, (std::vector<uint8_t>{0x01, 0x02, 0x83}));

    SystemFileWriter writer;
    writer.addBlock(block);
    writer.setTrailingBytes({0x99});
    const juce::File out = folder.getChildFile("out.nlb");
    ASSERT_TRUE(writer.writeToFile(out, error)) << error;
    // The header, three data bytes and one trailing byte make 260.
    EXPECT_EQ(out.getSize(), 256 + 3 + 1);
    // The two files are data.bin and out.nlb.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2) << "no temporary left behind";

    EXPECT_FALSE(SystemFileWriter::readDataFile(folder.getChildFile("missing.bin"), block.data, error));
    EXPECT_TRUE(error.contains("missing.bin"));
    // The writer must fail when the folder is missing rather than create it, and the error must
    // name the file.
    EXPECT_FALSE(writer.writeToFile(folder.getChildFile("no/such/folder/out.nlb"), error));
    EXPECT_TRUE(error.contains("out.nlb"));
    EXPECT_FALSE(folder.getChildFile("no").exists());
    folder.deleteRecursively();
}
