/*
 * Turns a text such as "name=ABC,fill=16:0xFF" into the fields of a SystemFileBlock. parse splits
 * it at the commas, finds each key's setter in one table and hands it the value with a Context,
 * which carries the data folder, the block and the error text. Pairs take effect in the order
 * given, so where two keys write the same field, such as version and versionMinor or fill and
 * pattern, the later one wins. The first failure stops the work, and the block keeps what earlier
 * pairs had set.
 */
#include "BlockDescription.h"

#include "engine/SystemFile.h"
#include "systemfile/SystemFileWriter.h"

#include <functional>
#include <map>

namespace
{
constexpr uint64_t byteMaximum = 0xFF;
constexpr uint64_t valueMaximum = 0xFFFFFFFF;
// Data made in memory is kept to a size a system file of one device can hold.
constexpr uint64_t generatedDataMaximum = 256 * 1024 * 1024;

// Holds references only, so it must not outlive the parse call that made it.
struct Context
{
    const juce::File& baseFolder;
    SystemFileBlock& block;
    juce::String& error;
};

using Setter = std::function<bool(const juce::String& value, Context& context)>;

// Returns false so that a setter can record its message and give up in one statement.
bool fail(Context& context, const juce::String& message)
{
    context.error = message;
    return false;
}

// Takes the key for the message only, so setFill and setProductId can use it for a part of their
// value.
bool setByte(const juce::String& key, const juce::String& value, Context& context, uint8_t& field)
{
    uint64_t number = 0;
    if (!BlockDescription::parseNumber(value, byteMaximum, number))
        return fail(context, key + " must be a byte (0 to 255), not \"" + value + "\"");
    field = uint8_t(number);
    return true;
}

bool setValue(const juce::String& key, const juce::String& value, Context& context, uint32_t& field)
{
    uint64_t number = 0;
    if (!BlockDescription::parseNumber(value, valueMaximum, number))
        return fail(context, key + " must be a 32-bit number, not \"" + value + "\"");
    field = uint32_t(number);
    return true;
}

// The member pointer lets one function serve each byte field. The lambda keeps the key's pointer,
// not a copy of its text, so the key must outlive the table, as a string literal does.
Setter byteField(const char* key, uint8_t SystemFileBlock::*field)
{
    return [key, field](const juce::String& value, Context& c)
    { return setByte(key, value, c, c.block.*field); };
}

Setter valueField(const char* key, uint32_t SystemFileBlock::*field)
{
    return [key, field](const juce::String& value, Context& c)
    { return setValue(key, value, c, c.block.*field); };
}

Setter textField(const char* key, std::string SystemFileBlock::*field, size_t fieldSize)
{
    return [key, field, fieldSize](const juce::String& value, Context& c)
    {
        // Each character below 256 is one byte of the file, as the table shows it.
        std::string bytes;
        for (auto p = value.getCharPointer(); !p.isEmpty(); ++p)
        {
            // Code 0xE9 becomes the byte E9; the euro sign, 0x20AC, has no single byte and is
            // refused.
            if (*p > 0xFF)
                return fail(c, "\"" + value + "\" holds a character that is not an 8-bit character");
            bytes.push_back(char(*p));
        }
        // The header has room for so many bytes only; a longer text would be cut.
        if (bytes.size() > fieldSize)
            return fail(c, juce::String(key) + " holds at most " + juce::String((int)fieldSize) +
                               " characters, not " + juce::String((int)bytes.size()));
        // Stored only after both checks, so a refused text leaves the field as it was.
        c.block.*field = bytes;
        return true;
    };
}

bool setVersion(const juce::String& value, Context& context)
{
    uint64_t major = 0, minor = 0;
    // Both parts are whole numbers, not a decimal fraction: 1.05 and 1.5 both give minor 5, while
    // 1.50 gives 50. A text like 1.2.3 is refused, because 2.3 is no number.
    if (!value.containsChar('.') ||
        !BlockDescription::parseNumber(value.upToFirstOccurrenceOf(".", false, false), byteMaximum, major) ||
        !BlockDescription::parseNumber(value.fromFirstOccurrenceOf(".", false, false), byteMaximum, minor))
        return fail(context, "version must be MAJOR.MINOR, e.g. 1.05, not \"" + value + "\"");
    context.block.versionMajor = uint8_t(major);
    context.block.versionMinor = uint8_t(minor);
    return true;
}

bool setProductId(const juce::String& value, Context& context)
{
    juce::StringArray parts;
    parts.addTokens(value, ":", "");
    if (parts.size() < 1 || parts.size() > 3)
        return fail(context, "productId must be one to three bytes A:B:C, not \"" + value + "\"");
    // Bytes not given stay FF: "0x41:0x10" gives 41 10 FF. The id is built in a local array, so a
    // bad part leaves the block's own id untouched.
    uint8_t id[3] = {0xFF, 0xFF, 0xFF};
    for (int i = 0; i < parts.size(); ++i)
        if (!setByte("productId", parts[i], context, id[i]))
            return false;
    std::copy(id, id + 3, context.block.productId);
    return true;
}

bool setMemberId(const juce::String& value, Context& context)
{
    if (value == "none")
    {
        context.block.memberId = noMemberId;
        return true;
    }
    return setByte("memberId", value, context, context.block.memberId);
}

// Changes only the stated size; the keys that give the data leave dataSize alone in turn.
bool setDataSize(const juce::String& value, Context& context)
{
    uint32_t size = 0;
    if (!setValue("dataSize", value, context, size))
        return false;
    context.block.dataSize = size;
    return true;
}

bool setDataFile(const juce::String& value, Context& context)
{
    // getChildFile returns an absolute path as it is, so only relative ones depend on the base
    // folder.
    const juce::File file = context.baseFolder.getChildFile(value);
    juce::String error;
    if (!SystemFileWriter::readDataFile(file, context.block.data, error))
        return fail(context, error);
    return true;
}

bool generatedCount(const juce::String& key, const juce::String& value, Context& context, size_t& count)
{
    uint64_t number = 0;
    // The limit is checked before anything is allocated; exactly 268435456 bytes still pass.
    if (!BlockDescription::parseNumber(value, generatedDataMaximum, number))
        return fail(context, key + " needs a byte count up to " + juce::String(generatedDataMaximum) +
                                 ", not \"" + value + "\"");
    count = size_t(number);
    return true;
}

// "16:0xFF" gives sixteen FF bytes and "16" sixteen zero bytes. The byte is read before the data
// is replaced, so a bad one leaves the data alone.
bool setFill(const juce::String& value, Context& context)
{
    size_t count = 0;
    uint8_t byte = 0;
    if (!generatedCount("fill", value.upToFirstOccurrenceOf(":", false, false), context, count))
        return false;
    if (value.containsChar(':') &&
        !setByte("fill", value.fromFirstOccurrenceOf(":", false, false), context, byte))
        return false;
    context.block.data.assign(count, byte);
    return true;
}

bool setPattern(const juce::String& value, Context& context)
{
    size_t count = 0;
    if (!generatedCount("pattern", value, context, count))
        return false;
    context.block.data.resize(count);
    // The cast keeps the low eight bits, so the count starts over: index 255 holds FF and index
    // 256 holds 00.
    for (size_t i = 0; i < count; ++i)
        context.block.data[i] = uint8_t(i);
    return true;
}

const std::map<juce::String, Setter>& setters()
{
    // Built on the first call and shared afterwards. A new key needs an entry here, or parse
    // refuses it as unknown.
    static const std::map<juce::String, Setter> table = {
        {"name", textField("name", &SystemFileBlock::name, SystemFileBlock::nameSize)},
        {"block", textField("block", &SystemFileBlock::block, SystemFileBlock::blockNameSize)},
        {"magic", textField("magic", &SystemFileBlock::magic, SystemFileBlock::magicSize)},
        {"blockCode", byteField("blockCode", &SystemFileBlock::blockCode)},
        {"versionMajor", byteField("versionMajor", &SystemFileBlock::versionMajor)},
        {"versionMinor", byteField("versionMinor", &SystemFileBlock::versionMinor)},
        {"spareByte1", byteField("spareByte1", &SystemFileBlock::spareByte1)},
        {"spareByte2", byteField("spareByte2", &SystemFileBlock::spareByte2)},
        {"memberId", setMemberId},
        {"version", setVersion},
        {"productId", setProductId},
        {"startParameter", valueField("startParameter", &SystemFileBlock::startParameter)},
        {"spareValue", valueField("spareValue", &SystemFileBlock::spareValue)},
        {"blockOffset", valueField("blockOffset", &SystemFileBlock::blockOffset)},
        {"completionWaitMs", valueField("completionWaitMs", &SystemFileBlock::completionWaitMs)},
        {"dataSize", setDataSize},
        {"data", setDataFile},
        {"fill", setFill},
        {"pattern", setPattern},
    };
    return table;
}
} // namespace

bool BlockDescription::parseNumber(const juce::String& text, uint64_t maximum, uint64_t& value)
{
    const juce::String digits = text.trim();
    const bool hex = digits.startsWithIgnoreCase("0x");
    const juce::String body = hex ? digits.substring(2) : digits;
    // Sixteen digits are the most that surely fit: sixteen hex digits fill 64 bits exactly, and
    // sixteen decimal ones stay below 10^16. Signs are refused with other foreign characters, and
    // a leading zero does not mean octal: 010 is ten.
    if (body.isEmpty() || body.length() > 16 ||
        !body.containsOnly(hex ? "0123456789abcdefABCDEF" : "0123456789"))
        return false;
    value = hex ? uint64_t(body.getHexValue64()) : uint64_t(body.getLargeIntValue());
    // The value is written even when it exceeds the maximum, so callers use it only after true.
    return value <= maximum;
}

bool BlockDescription::parse(const juce::String& text, const juce::File& baseFolder, SystemFileBlock& block,
                             juce::String& error)
{
    Context context{baseFolder, block, error};
    juce::StringArray pairs;
    // Without quote characters each comma separates, so no value can contain one. An empty text
    // gives no pairs and succeeds with the block unchanged.
    pairs.addTokens(text, ",", "");
    juce::StringArray seen;
    for (const auto& pair : pairs)
    {
        // Spaces around a key are dropped, so "a=1, b=2" works. The value starts after the first
        // equals sign, may hold more of them and is not trimmed here; parseNumber trims numbers,
        // while texts keep their spaces.
        const juce::String key = pair.upToFirstOccurrenceOf("=", false, false).trim();
        if (!pair.containsChar('='))
            return fail(context, "\"" + pair + "\" is not KEY=VALUE");
        // Which of two values was meant cannot be known.
        if (seen.contains(key))
            return fail(context, "key \"" + key + "\" is given twice");
        seen.add(key);
        const auto setter = setters().find(key);
        if (setter == setters().end())
            return fail(context, "unknown key \"" + key + "\"");
        // The setter has already put its reason into error.
        if (!setter->second(pair.fromFirstOccurrenceOf("=", false, false), context))
            return false;
    }
    return true;
}
