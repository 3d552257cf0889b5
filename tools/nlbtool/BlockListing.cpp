/*
 * Shows the blocks of a scanned system file as an aligned text table or as JSON, in the order of
 * the scan. For the table, rowOf turns each block into cells and alignedTable lays them out; for
 * JSON, blockAsJson makes an object for each block and asJson wraps them with the file's name and
 * size. Only the JSON tells of a failed scan, so a caller of asTable has to report that itself.
 * The table escapes unprintable bytes, while the JSON keeps them as characters.
 */
#include "BlockListing.h"

#include "engine/Protocol.h"
#include "engine/SystemFile.h"

#include <vector>

namespace
{

juce::String hexByte(uint8_t value)
{
    // Padded to two digits: 5 gives 05 and 171 gives AB.
    return juce::String::toHexString(value).paddedLeft('0', 2).toUpperCase();
}

juce::String hex32(uint32_t value)
{
    // Only the digits are put in upper case, so the prefix stays 0x: 4096 gives 0x00001000.
    return "0x" + juce::String::toHexString(juce::int64(value)).paddedLeft('0', 8).toUpperCase();
}

// Printable in a table whatever the file holds: other bytes as \xHH.
juce::String printable(const char* bytes)
{
    juce::String text;
    for (const char* c = bytes; *c != '\0'; ++c)
    {
        // char may be signed, so the byte is made unsigned before the range check; E9 then prints
        // as \xE9.
        const auto byte = uint8_t(*c);
        if (byte >= 0x20 && byte < 0x7F)
            text << juce::String::charToString(juce::juce_wchar(byte));
        else
            text << "\\x" << hexByte(byte);
    }
    return text;
}

// Shows the three bytes whatever the count in brackets says, so that unused ones can be seen too.
juce::String productIdCell(const SystemFileInfo& info)
{
    return hexByte(info.productId[0]) + " " + hexByte(info.productId[1]) + " " + hexByte(info.productId[2]) +
           " (" + juce::String(countProductIdBytes(info)) + ")";
}

// The cells must keep the order and number of the headings in asTable, as nothing but position
// ties them together.
juce::StringArray rowOf(const ScannedBlock& block)
{
    const SystemFileInfo& info = block.info;
    return {juce::String(block.offset),
            printable(info.name),
            printable(info.block),
            juce::String(info.blockCode),
            juce::String(formatVersion(info.versionMajor, info.versionMinor)),
            productIdCell(info),
            info.memberId < noMemberId ? hexByte(info.memberId) : juce::String("none"),
            hex32(info.startParameter),
            juce::String(info.spareByte1),
            juce::String(info.spareByte2),
            hex32(info.spareValue),
            juce::String(info.blockOffset),
            juce::String(info.dataSize),
            juce::String(info.completionWaitMs),
            info.isLastBlock ? "yes" : "no"};
}

juce::String alignedTable(const std::vector<juce::StringArray>& rows)
{
    // Needs at least one row, and no row longer than the first, whose size sets the number of
    // columns. asTable meets this by putting the headings first.
    std::vector<int> widths(size_t(rows.front().size()), 0);
    for (const auto& row : rows)
        for (int i = 0; i < row.size(); ++i)
            widths[size_t(i)] = juce::jmax(widths[size_t(i)], row[i].length());
    juce::String text;
    for (const auto& row : rows)
    {
        juce::String line;
        // Each cell but the last is padded to its column's width plus two: a widest cell of 6
        // characters makes a column of 8.
        for (int i = 0; i < row.size(); ++i)
            line << (i + 1 < row.size() ? row[i].paddedRight(' ', widths[size_t(i)] + 2) : row[i]);
        text << line.trimEnd() << "\n";
    }
    return text;
}

juce::var blockAsJson(const ScannedBlock& block)
{
    const SystemFileInfo& info = block.info;
    // The object is reference counted; the var returned at the end takes it over and frees it with
    // its last copy.
    auto* object = new juce::DynamicObject();
    object->setProperty("offset", juce::int64(block.offset));
    object->setProperty("name", BlockListing::textOf(info.name));
    object->setProperty("block", BlockListing::textOf(info.block));
    object->setProperty("blockCode", int(info.blockCode));
    object->setProperty("version", juce::String(formatVersion(info.versionMajor, info.versionMinor)));
    object->setProperty("versionMajor", int(info.versionMajor));
    object->setProperty("versionMinor", int(info.versionMinor));
    juce::Array<juce::var> productId;
    for (uint8_t byte : info.productId)
        productId.add(int(byte));
    object->setProperty("productId", productId);
    object->setProperty("productIdLength", countProductIdBytes(info));
    // An empty var is written as null, so a block without a member id differs from one whose id is
    // 0.
    object->setProperty("memberId", info.memberId < noMemberId ? juce::var(int(info.memberId)) : juce::var());
    // Widened to 64 bits, because an int would turn 0xFFFFFFFF into -1 instead of 4294967295.
    object->setProperty("startParameter", juce::int64(info.startParameter));
    object->setProperty("spareByte1", int(info.spareByte1));
    object->setProperty("spareByte2", int(info.spareByte2));
    object->setProperty("spareValue", juce::int64(info.spareValue));
    object->setProperty("blockOffset", juce::int64(info.blockOffset));
    object->setProperty("dataSize", juce::int64(info.dataSize));
    object->setProperty("completionWaitMs", juce::int64(info.completionWaitMs));
    object->setProperty("isLastBlock", info.isLastBlock);
    return juce::var(object);
}
} // namespace

// Gives each byte the character of the same code, so E9 becomes U+00E9. This undoes the conversion
// that BlockDescription makes for its text keys, and the text can be given back to it unless it
// holds a comma.
juce::String BlockListing::textOf(const char* bytes)
{
    juce::String text;
    for (const char* c = bytes; *c != '\0'; ++c)
        text << juce::String::charToString(juce::juce_wchar(uint8_t(*c)));
    return text;
}

juce::String BlockListing::asTable(const SystemFileScan& scan)
{
    std::vector<juce::StringArray> rows;
    rows.push_back({"offset", "name", "block", "code", "version", "product id", "member", "start param",
                    "spare1", "spare2", "spare value", "block offset", "data size", "wait ms", "last"});
    for (const auto& block : scan.blocks)
        rows.push_back(rowOf(block));
    return alignedTable(rows);
}

juce::String BlockListing::asJson(const SystemFileScan& scan, const juce::String& fileName)
{
    auto* root = new juce::DynamicObject();
    root->setProperty("file", fileName);
    root->setProperty("size", juce::int64(scan.fileSize));
    juce::Array<juce::var> blocks;
    // A failed scan still lists the blocks it holds, next to the error.
    for (const auto& block : scan.blocks)
        blocks.add(blockAsJson(block));
    root->setProperty("blocks", blocks);
    if (scan.failed)
    {
        auto* failure = new juce::DynamicObject();
        failure->setProperty("block", scan.failedBlock);
        failure->setProperty("offset", juce::int64(scan.failedOffset));
        failure->setProperty("message", juce::String(scan.failure));
        root->setProperty("error", juce::var(failure));
    }
    else
    {
        // The key is there on success too, as null, so a reader can test its value without first
        // looking for it.
        root->setProperty("error", juce::var());
    }
    return juce::JSON::toString(juce::var(root)) + "\n";
}
