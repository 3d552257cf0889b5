/*
 * Runs nlbtool's commands inside an NlbToolFolder and judges them by exit code, standard output
 * and error text. Files are usually written by make and then read back by info or check, so a
 * fault in make can show up as a failure in a test of another command. Exit code 0 means success,
 * 1 a refused file or a failed write, and 2 a usage error, which includes an input that cannot be
 * opened. The expected offsets follow from the layout: a block is a 256-byte header and its data,
 * so after 1024 data bytes the next block starts at 1280.
 */
#include "NlbToolTestSupport.h"

#include "core/Version.h"
#include "engine/PreparationData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Returns the field without a comma on either side; callers that append it to a block description
// end their own text with one.
juce::String preparationIdArgument()
{
    return juce::String::formatted("productId=0x%02X:0x%02X:0x%02X", preparationProductId[0],
                                   preparationProductId[1], preparationProductId[2]);
}
} // namespace

// Fills two blocks with distinct values, so that a field stored in the wrong place or read from
// the wrong block shows up. The first gives version as one text, the second as versionMajor and
// versionMinor, and both must come back as major, point and two digits.
TEST(NlbToolMake, EveryFieldReadsBackThroughInfoJson)
{
    NlbToolFolder folder;
    // The second block takes its data from this file, named relative to the folder, which is why
    // its dataSize is expected to be 4.
    ASSERT_TRUE(folder.file("data.bin").replaceWithData("\x10\x20\x30\x40", 4));
    const auto made = folder.run(juce::StringArray{
        "make", "all.nlb", "--block",
        "name=ABCDEFGHIJKLMNOP,block=FIRMWARE,blockCode=0x21,version=2.07,productId=0x35:0x12:0x34,"
        "memberId=5,startParameter=0x0ABCDEF0,spareByte1=17,spareByte2=0xEE,spareValue=4000000000,"
        "blockOffset=2048,completionWaitMs=1500,pattern=512",
        "--block",
        "name=Second,block=B,versionMajor=3,versionMinor=99,productId=0x35:0x12:0x34,memberId=none,"
        "completionWaitMs=0xFFFFFFFF,data=data.bin"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    const auto info = folder.run("info all.nlb --json");
    ASSERT_EQ(info.exitCode, 0) << info.errors;
    const juce::var json = juce::JSON::parse(info.output);
    // Points into the array held by json, so json has to stay alive and unchanged while blocks is
    // used.
    const juce::var* blocks = json["blocks"].getArray()->begin();
    ASSERT_EQ(json["blocks"].size(), 2);
    // A JSON null and an absent property both read as void, so either form passes as no error.
    EXPECT_TRUE(json["error"].isVoid());
    // Two headers, 512 pattern bytes and the 4 bytes of data.bin: 1028 in all.
    EXPECT_EQ(int(json["size"]), 256 + 512 + 256 + 4);

    struct Field
    {
        int block;
        const char* key;
        juce::var expected;
    };
    // The second block's offset is 256 + 512 = 768. Its completionWaitMs was given as 0xFFFFFFFF
    // but is reported as 0. The spareValue of 4000000000 is above the largest signed 32-bit
    // number, so it has to be held as a 64-bit one.
    const Field fields[] = {
        {0, "offset", 0},
        {0, "name", "ABCDEFGHIJKLMNOP"},
        {0, "block", "FIRMWARE"},
        {0, "blockCode", 0x21},
        {0, "version", "2.07"},
        {0, "versionMajor", 2},
        {0, "versionMinor", 7},
        {0, "productIdLength", 3},
        {0, "memberId", 5},
        {0, "startParameter", 0x0ABCDEF0},
        {0, "spareByte1", 17},
        {0, "spareByte2", 0xEE},
        {0, "spareValue", juce::int64(4000000000)},
        {0, "blockOffset", 2048},
        {0, "dataSize", 512},
        {0, "completionWaitMs", 1500},
        {0, "isLastBlock", false},
        {1, "offset", 768},
        {1, "name", "Second"},
        {1, "version", "3.99"},
        {1, "dataSize", 4},
        {1, "completionWaitMs", 0},
        {1, "isLastBlock", true},
    };
    // Both sides are compared as text, so that numbers of different widths, flags and strings can
    // share one table.
    for (const auto& field : fields)
        EXPECT_EQ(blocks[field.block][field.key].toString(), field.expected.toString())
            << "block " << field.block + 1 << " " << field.key;
    EXPECT_TRUE(blocks[1]["memberId"].isVoid()) << "no member identifier";
    // The identifier is an array of decimal numbers here: 0x35, 0x12 and 0x34 are 53, 18 and 52.
    EXPECT_EQ(juce::JSON::toString(blocks[0]["productId"], true), "[53, 18, 52]");
}

// Bytes that are not given are shown as FF, and the length in brackets counts the bytes before the
// first FF. That is why 35 FF 12 has length 1 although a third byte was given.
TEST(NlbToolMake, ProductIdentifiersOfOneTwoAndThreeBytes)
{
    NlbToolFolder folder;
    const std::pair<const char*, const char*> cases[] = {
        {"productId=0x35", "35 FF FF (1)"},
        {"productId=0x35:0x12", "35 12 FF (2)"},
        {"productId=0x35:0x12:0x34", "35 12 34 (3)"},
        {"productId=0x35:0xFF:0x12", "35 FF 12 (1)"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(folder.run(juce::String("make id.nlb --block ") + c.first).exitCode, 0) << c.first;
        const auto info = folder.run("info id.nlb");
        EXPECT_TRUE(info.output.contains(c.second)) << c.first << "\n" << info.output;
    }
}

// Runs each bad command against a file that already exists, since a tool that opened its output
// before checking the description would destroy that file.
TEST(NlbToolMake, ABadDescriptionIsAUsageErrorAndWritesNothing)
{
    NlbToolFolder folder;
    ASSERT_EQ(folder.run("make keep.nlb --block pattern=16").exitCode, 0);
    const juce::int64 keptSize = folder.file("keep.nlb").getSize();
    // Each line holds one mistake, so that a refusal can be put down to it. The sixth has a good
    // first block: an error in a later block must also stop the writing. The texts that are too
    // long exceed their fields by a single character.
    const char* const bad[] = {
        "make keep.nlb --block colour=red",
        "make keep.nlb --block blockCode=256",
        "make keep.nlb --block version=1",
        "make keep.nlb --block productId=1:2:3:4",
        "make keep.nlb --block data=missing.bin",
        "make keep.nlb --block pattern=16 --block memberId=x",
        "make keep.nlb",
        "make --block pattern=16",
        "make keep.nlb --block",
        // Each text has a field of its own size; a longer one would be cut.
        "make keep.nlb --block name=ABCDEFGHIJKLMNOPQ,pattern=16",
        "make keep.nlb --block block=FIRMWARE1,pattern=16",
        "make keep.nlb --block magic=ZARN_SYSTEM_FILE_,pattern=16",
        // Which of two values was meant cannot be known.
        "make keep.nlb --block blockCode=1,pattern=16,blockCode=2",
        "make keep.nlb --block pattern=16 --trailing 1 --trailing 2",
    };
    for (const char* commandLine : bad)
    {
        const auto result = folder.run(commandLine);
        EXPECT_EQ(result.exitCode, 2) << commandLine;
        // trimEnd removes the closing line break, so a line break found after that means a second
        // line of output.
        EXPECT_EQ(result.errors.trimEnd().indexOfChar('\n'), -1) << "one line: " << result.errors;
        EXPECT_EQ(folder.file("keep.nlb").getSize(), keptSize) << commandLine;
    }
    // The folder should hold keep.nlb and nothing else; a temporary file from any of the failed
    // runs would raise the count.
    EXPECT_EQ(folder.file("keep.nlb").getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 1)
        << "no temporary file left behind";
}

// Sixteen and eight characters leave no room for a terminating zero, so reading has to stop at the
// end of the field. With one character more, make refuses the text.
TEST(NlbToolMake, TextsThatFillTheirFieldsExactlyAreKept)
{
    NlbToolFolder folder;
    ASSERT_EQ(folder.run("make full.nlb --block name=ABCDEFGHIJKLMNOP,block=FIRMWARE,pattern=16").exitCode,
              0);
    const juce::var json = juce::JSON::parse(folder.run("info full.nlb --json").output);
    const juce::var block = json["blocks"][0];
    EXPECT_EQ(block["name"].toString(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(block["block"].toString(), "FIRMWARE");
}

// The folder is empty, so replacing it with a file would lose no content and could pass unnoticed;
// the test therefore checks that it is still a folder and still empty.
TEST(NlbToolMake, AFolderAsTheOutputIsAUsageErrorAndStaysAFolder)
{
    NlbToolFolder folder;
    ASSERT_TRUE(folder.file("empty").createDirectory());
    const auto result = folder.run("make empty --block pattern=16");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.errors.contains("empty")) << result.errors;
    EXPECT_EQ(result.errors.trimEnd().indexOfChar('\n'), -1) << "one line: " << result.errors;
    EXPECT_TRUE(folder.file("empty").isDirectory());
    EXPECT_EQ(folder.file("empty").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(NlbToolMake, AnUnwritableDestinationFailsWithoutAPartialFile)
{
    NlbToolFolder folder;
    const auto result = folder.run("make no/such/folder/out.nlb --block pattern=16");
    // The description is good and the write fails, hence 1 and not the 2 of a usage error.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains("out.nlb: No such file or directory")) << result.errors;
    // Looks at the topmost missing folder, because make must not create parent folders for its
    // output either.
    EXPECT_FALSE(folder.file("no").exists());
}

TEST(NlbToolCheck, APacketSizeOutsideWhatTheUpdaterSendsIsAUsageError)
{
    NlbToolFolder folder;
    ASSERT_EQ(folder.run("make f.nlb --block pattern=1024").exitCode, 0);
    // 1025 is the first value above the limit, while 0 and -1 lie below it. 2000 and 4096 are
    // plausible packet sizes that are refused all the same, and "many" is not a number.
    for (const char* size : {"0", "1025", "2000", "4096", "0x10000000", "-1", "many"})
    {
        const auto result = folder.run(juce::String("check f.nlb --packet-size ") + size);
        EXPECT_EQ(result.exitCode, 2) << size;
        EXPECT_TRUE(result.errors.contains("--packet-size needs a number from 1 to 1024")) << result.errors;
        EXPECT_EQ(result.errors.trimEnd().indexOfChar('\n'), -1) << "one line: " << result.errors;
    }
    // The bounds themselves are sizes: 1024 bytes are whole packets of either.
    EXPECT_EQ(folder.run("check f.nlb --packet-size 1").exitCode, 0);
    EXPECT_EQ(folder.run("check f.nlb --packet-size 1024").exitCode, 0);
}

// A file that cannot be opened has not been judged, so both commands answer with 2 and not with
// the 1 of a refused file.
TEST(NlbToolCheck, AFileThatCannotBeReadIsAUsageErrorWithTheSystemsReason)
{
    NlbToolFolder folder;
    ASSERT_TRUE(folder.file("folder.nlb").createDirectory());
    ASSERT_EQ(folder.run("make locked.nlb --block pattern=1024").exitCode, 0);
    // Removes all permissions from the file alone. Deleting it depends on the folder's
    // permissions, so it does not hinder the clean-up.
    ASSERT_EQ(::chmod(folder.file("locked.nlb").getFullPathName().toRawUTF8(), 0), 0);
    struct Case
    {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"folder.nlb", "Is a directory"},
        {"missing.nlb", "No such file or directory"},
        {"locked.nlb", "Permission denied"},
    };
    for (const auto& c : cases)
        for (const char* command : {"info", "check"})
        {
            // Root reads a file whatever its permissions say.
            if (juce::String(c.reason) == "Permission denied" && ::geteuid() == 0)
                continue;
            const auto result = folder.run(juce::String(command) + " " + c.name);
            EXPECT_EQ(result.exitCode, 2) << command << " " << c.name;
            // Compares the whole text, so a second line or a different wording of the system's
            // reason fails.
            EXPECT_EQ(result.errors.trimEnd(),
                      juce::String("nlbtool: ") + c.name + ": cannot open the file: " + c.reason);
        }
}

namespace
{
// One make command, the options for the check that follows it, and what that check should say.
struct BrokenCase
{
    const char* what;
    const char* make;
    const char* checkOptions;
    // Part of the error text to look for. An empty text means that check must accept the file,
    // which is how the neighbours just inside a limit are listed.
    const char* message;
};
} // namespace

TEST(NlbToolCheck, EachBrokenFileIsRefusedWithTheReadersMessageAndItsBlock)
{
    // The cases sit at the edges of their limits. With packets of 256 bytes, block offset 4194304
    // is packet 16384, one more than 14 bits can hold, while 4194048 is packet 16383 and still
    // fits. 0x10000000 is the first number that needs more than 28 bits. 0x80 and 0x92 are above
    // the largest data byte, 127. 1024 data bytes are two packets of 384 with 256 left over.
    // Without --packet-size, offsets and sizes are measured against 1024.
    const BrokenCase cases[] = {
        {"header cut", "--trailing 255", "", "block 1 at offset 0: Error - Header length is too short."},
        {"wrong magic", "--block magic=ZARN_SYSTEM_FILE,pattern=1024", "",
         "block 1 at offset 0: Error - Illegal header string."},
        {"data short by one", "--block dataSize=1025,pattern=1024", "",
         "block 1 at offset 0: Filesize Error(shorter than header parameter)."},
        {"trailing bytes", "--block pattern=1024 --trailing 10", "",
         "block 2 at offset 1280: Error - Header length is too short. (10 bytes after the last block"},
        {"second header broken", "--block pattern=1024 --block magic=zarn,pattern=1024", "",
         "block 2 at offset 1280: Error - Illegal header string."},
        {"offset not whole packets", "--block blockOffset=100,pattern=1024", "",
         "block 1 at offset 0: Error - Packet size is not correct. (block offset 100 is not a multiple of "
         "1024)"},
        {"size not whole packets", "--block pattern=1000", "",
         "block 1 at offset 0: Error - Packet size is not correct. (data size 1000 is not a multiple of "
         "1024)"},
        {"size not whole small packets", "--block pattern=1024,blockOffset=512", "--packet-size 384",
         "(data size 1024 is not a multiple of 384)"},
        {"a block code that is no data byte", "--block blockCode=0x80,pattern=1024", "",
         "blockCode 128 cannot be sent"},
        {"a product identifier that is no data byte", "--block productId=0x35:0x92,pattern=1024", "",
         "productId byte 2 146 cannot be sent"},
        {"two product identifiers", "--block productId=1:2,pattern=1024 --block productId=1:3,pattern=1024",
         "", "block 2 at offset 1280: product identifier 01 03 differs from block 1's 01 02"},
        {"a major version the start request cannot flag", "--block versionMajor=64,pattern=1024", "",
         "versionMajor 64 cannot be sent"},
        {"the largest major version", "--block versionMajor=63,pattern=1024", "", ""},
        {"packet numbers beyond 14 bits", "--block blockOffset=4194304,pattern=256",
         "--packet-size 256 --protocol 0", "its packet numbers do not fit the 14 bits protocol 0"},
        {"the last packet number that fits 14 bits", "--block blockOffset=4194048,pattern=256",
         "--packet-size 256 --protocol 0", ""},
        {"packet numbers beyond 14 bits fit 28", "--block blockOffset=4194304,pattern=256",
         "--packet-size 256 --protocol 1", ""},
        {"packet numbers are judged only for a protocol given", "--block blockOffset=4194304,pattern=256",
         "--packet-size 256", ""},
        {"a start parameter beyond 28 bits", "--block startParameter=0x10000000,pattern=1024", "--protocol 1",
         "start parameter or data size do not fit the 28 bits protocol 1"},
        {"a start parameter protocol 0 does not send", "--block startParameter=0x10000000,pattern=1024",
         "--protocol 0", ""},
    };
    NlbToolFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case writes the same file again, so a make that failed would leave the previous
        // case's file to be checked; the assertion prevents that.
        ASSERT_EQ(folder.run(juce::String("make broken.nlb ") + c.make).exitCode, 0);
        const auto result = folder.run(juce::String("check broken.nlb ") + c.checkOptions);
        if (juce::String(c.message).isEmpty())
        {
            EXPECT_EQ(result.exitCode, 0) << result.errors;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.contains(juce::String("broken.nlb: ") + c.message) ||
                    result.errors.contains(c.message))
            << result.errors;
        // Refusals go to the error stream alone, so a script that reads standard output finds
        // nothing there for a refused file.
        EXPECT_TRUE(result.output.isEmpty());
    }
}

// Shows that the refusal needs both conditions: the prepared identifier at 1.01 is accepted, and
// so is another identifier at 1.00.
TEST(NlbToolCheck, ThePreparedModelAtOneHundredIsRefusedButNotAtOtherVersions)
{
    NlbToolFolder folder;
    ASSERT_EQ(
        folder.run("make prep.nlb --block version=1.00,pattern=1024," + preparationIdArgument()).exitCode, 0);
    const auto refused = folder.run("check prep.nlb");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.errors.contains("block 1 at offset 0: version 1.00")) << refused.errors;

    // Overwrites prep.nlb with the same identifier and packet count, so the version is what makes
    // the difference.
    ASSERT_EQ(
        folder.run("make prep.nlb --block version=1.01,pattern=1024," + preparationIdArgument()).exitCode, 0);
    EXPECT_EQ(folder.run("check prep.nlb").exitCode, 0);
    ASSERT_EQ(
        folder.run("make other.nlb --block version=1.00,pattern=1024,productId=0x35:0x12:0x34").exitCode, 0);
    EXPECT_EQ(folder.run("check other.nlb").exitCode, 0);
}

TEST(NlbToolCheck, ADifferingDeviceNameIsAWarningOnly)
{
    NlbToolFolder folder;
    ASSERT_EQ(
        folder.run("make names.nlb --block name=ONE,pattern=1024 --block name=TWO,pattern=1024").exitCode, 0);
    const auto result = folder.run("check names.nlb");
    EXPECT_EQ(result.exitCode, 0);
    // The warning goes to the error stream while the summary goes to standard output, so error
    // text alone does not mean that a file was refused.
    EXPECT_TRUE(result.errors.contains("block 2 at offset 1280: warning: device name \"TWO\" differs"))
        << result.errors;
    EXPECT_TRUE(result.output.contains("2 blocks, accepted"));
}

// One file carries three faults: an offset and a data size that are not whole packets, and 3 bytes
// too few to be a header. The odd size must not stop the reader, which finds the next block at 256
// + 1000 = 1256.
TEST(NlbToolCheck, ReportsEveryProblemNotOnlyTheFirst)
{
    NlbToolFolder folder;
    ASSERT_EQ(folder.run("make many.nlb --block blockOffset=1,pattern=1000 --trailing 3").exitCode, 0);
    const auto result = folder.run("check many.nlb");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains("block offset 1 is not"));
    EXPECT_TRUE(result.errors.contains("data size 1000 is not"));
    EXPECT_TRUE(result.errors.contains("block 2 at offset 1256: Error - Header length is too short."));
}

TEST(NlbToolCommandLine, MissingFilesAndBadOptionsAreOneLineUsageErrors)
{
    NlbToolFolder folder;
    ASSERT_EQ(folder.run("make good.nlb --block pattern=1024").exitCode, 0);
    // good.nlb exists, so the lines that name it fail because of their options or the second file
    // name. The empty line stands for a call without arguments, and "info ." names a folder.
    const char* const cases[] = {
        "",
        "frobnicate good.nlb",
        "check",
        "check missing.nlb",
        "check good.nlb --packet-size",
        "check good.nlb --packet-size big",
        "check good.nlb --packet-size 268435456",
        "check good.nlb --protocol",
        "check good.nlb --protocol 2",
        "check good.nlb --verbose",
        "check good.nlb other.nlb",
        "info",
        "info missing.nlb",
        "info good.nlb --table",
        "info .",
    };
    for (const char* commandLine : cases)
    {
        const auto result = folder.run(commandLine);
        EXPECT_EQ(result.exitCode, 2) << commandLine;
        // Together with the next check this asks for exactly one finished line: a line break at
        // the end and none before it.
        EXPECT_TRUE(result.errors.endsWith("\n")) << commandLine;
        EXPECT_EQ(result.errors.trimEnd().indexOfChar('\n'), -1) << commandLine << ": " << result.errors;
        EXPECT_TRUE(result.output.isEmpty()) << commandLine;
    }
    EXPECT_TRUE(folder.run("check missing.nlb").errors.contains("missing.nlb"));
}

// In --block=pattern=256 the first equals sign ends the option's name and the second belongs to
// the block description. The joined form also puts the output name last, so options may come
// before it.
TEST(NlbToolCommandLine, ValuesFollowTheirOptionOrAreJoinedWithEquals)
{
    NlbToolFolder folder;
    ASSERT_EQ(folder.run("make --block=pattern=256 --trailing=3 joined.nlb").exitCode, 0);
    ASSERT_EQ(folder.run("make apart.nlb --block pattern=256 --trailing 3").exitCode, 0);
    EXPECT_TRUE(folder.file("joined.nlb").hasIdenticalContentTo(folder.file("apart.nlb")));
    EXPECT_EQ(folder.file("joined.nlb").getSize(), 256 + 256 + 3);

    // The size is given because 256 data bytes are not a whole packet of the default 1024; with
    // it, the 3 trailing bytes are what remains to be refused.
    const auto check = folder.run("check joined.nlb --packet-size=256");
    EXPECT_EQ(check.exitCode, 1) << "the trailing bytes are refused";
    // The messages begin with the file's name, so it is replaced before the two texts are
    // compared.
    EXPECT_EQ(folder.run("check apart.nlb --packet-size 256").errors.replace("apart", "joined"),
              check.errors);
}

TEST(NlbToolCommandLine, VersionIsTheProjectsVersion)
{
    NlbToolFolder folder;
    const auto result = folder.run("--version");
    EXPECT_EQ(result.exitCode, 0);
    // Compares the complete output with the version the program itself is built with, so the test
    // needs no change at a new release.
    EXPECT_EQ(result.output, juce::String("nlbtool ") + getVersionString() + "\n");
    EXPECT_TRUE(result.errors.isEmpty());
}

TEST(NlbToolCommandLine, HelpDescribesEveryCommand)
{
    NlbToolFolder folder;
    // Asking for help on one command must print the text for all of them.
    for (const char* commandLine : {"--help", "check --help"})
    {
        const auto result = folder.run(commandLine);
        EXPECT_EQ(result.exitCode, 0);
        for (const char* text : {"nlbtool info FILE", "nlbtool check FILE", "nlbtool make OUT", "Exit codes"})
            EXPECT_TRUE(result.output.contains(text)) << text;
    }
}

TEST(NlbToolInfo, PrintsOneAlignedRowPerBlockAndTheFailureWithItsBlock)
{
    NlbToolFolder folder;
    // The arguments are passed as a list because the space in "Longer Name" would otherwise split
    // the block description in two.
    ASSERT_EQ(folder
                  .run(juce::StringArray{
                      "make", "t.nlb", "--block", "name=A,block=MAIN,version=1.05,pattern=1024", "--block",
                      "name=Longer Name,block=X,version=10.20,pattern=2048", "--trailing", "7"})
                  .exitCode,
              0);
    const auto result = folder.run("info t.nlb");
    // The rows of the readable blocks are still printed, but the 7 trailing bytes make the result
    // a failure.
    EXPECT_EQ(result.exitCode, 1);
    // The failing block starts after two headers and their data: 256 + 1024 + 256 + 2048 = 3584.
    EXPECT_EQ(result.errors, "t.nlb: block 3 at offset 3584: Error - Header length is too short.\n");

    juce::StringArray lines;
    lines.addLines(result.output.trimEnd());
    ASSERT_EQ(lines.size(), 3);
    // Columns are located by the heading row, so the test holds for any column width as long as
    // the rows line up with it.
    const int versionColumn = lines[0].indexOf("version");
    const int sizeColumn = lines[0].indexOf("data size");
    EXPECT_EQ(lines[1].indexOf("1.05"), versionColumn);
    EXPECT_EQ(lines[2].indexOf("10.20"), versionColumn);
    // The search starts at the column itself, so the result equals sizeColumn only if the number
    // begins exactly there.
    EXPECT_EQ(lines[1].indexOf(sizeColumn, "1024"), sizeColumn);
    EXPECT_EQ(lines[2].indexOf(sizeColumn, "2048"), sizeColumn);
    EXPECT_TRUE(lines[2].contains("Longer Name"));
    // A row begins with its block's offset in the file; the space after it keeps a longer number
    // from matching.
    EXPECT_TRUE(lines[1].startsWith("0 "));
    EXPECT_TRUE(lines[2].startsWith("1280 "));
}

// The name holds a tab and an accented letter. The letter arrives as two UTF-8 bytes but is stored
// as the single byte 0xE9, which the table shows as an escape, like the tab's 0x09.
TEST(NlbToolInfo, UnprintableNameBytesAreShownEscapedAndKeptInJson)
{
    NlbToolFolder folder;
    ASSERT_EQ(
        folder.run(juce::StringArray{"make", "n.nlb", "--block", juce::String::fromUTF8("name=A\tB\xc3\xa9")})
            .exitCode,
        0);
    EXPECT_TRUE(folder.run("info n.nlb").output.contains("A\\x09B\\xE9"));
    const juce::var json = juce::JSON::parse(folder.run("info n.nlb --json").output);
    // JSON can carry both characters, so the name comes back as it was given and not in the
    // escaped form of the table.
    EXPECT_EQ(json["blocks"][0]["name"].toString(), juce::String::fromUTF8("A\tB\xc3\xa9"));
}
