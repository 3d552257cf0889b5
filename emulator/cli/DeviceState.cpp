/*
 * Keeps an emulated device's block versions in a text file between runs. Reading lays the file's
 * versions over those already in the behaviour, before the device is made from it. After the run,
 * the device's versions are compared with that same behaviour to decide whether an update was
 * taken, and writing stores all 256 block codes in the form the parser accepts.
 */
#include "DeviceState.h"

#include "emulator/DeviceOptions.h"

namespace
{
// Every block code once, each line "block=0xNN version=127.127": no state is longer.
constexpr juce::int64 maxStateBytes = 256 * 32;
constexpr int blockCodes = 256;

juce::String versionText(SoftwareVersion version)
{
    return juce::String::formatted("%d.%02d", version.major, version.minor);
}

bool parseStateLine(const juce::String& line, uint8_t& code, SoftwareVersion& version)
{
    // A doubled space yields an empty third token, so such a line is refused.
    const auto tokens = juce::StringArray::fromTokens(line, " ", "");
    if (tokens.size() != 2 || !tokens[0].startsWith("block=0x") || !tokens[1].startsWith("version="))
        return false;
    const auto hex = tokens[0].fromFirstOccurrenceOf("block=0x", false, false);
    // One or two hex digits keep the value within 0 to 255, so the cast below cannot cut it.
    if (hex.isEmpty() || hex.length() > 2 || !hex.containsOnly("0123456789abcdefABCDEF"))
        return false;
    code = (uint8_t)hex.getHexValue32();
    return parseOptionVersion(tokens[1].fromFirstOccurrenceOf("version=", false, false), version);
}
} // namespace

juce::File getDeviceStateFile(const juce::File& path, int rackSize, int index)
{
    if (rackSize <= 0)
        return path;
    // A path "state" with index 2 in a rack gives "state-emu2" in the same folder.
    return path.getSiblingFile(path.getFileName() + "-emu" + juce::String(index));
}

bool readDeviceState(const juce::File& file, DeviceBehaviour& behaviour, juce::String& error)
{
    if (!file.existsAsFile())
        return true;
    // Checked before the lines are loaded, so a wrong, huge file is never read into memory.
    if (file.getSize() > maxStateBytes)
    {
        error = "device state " + file.getFullPathName() + ": longer than any state (" +
                juce::String(maxStateBytes) + " bytes at most)";
        return false;
    }
    juce::StringArray lines;
    file.readLines(lines);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty())
            continue;
        uint8_t code = 0;
        SoftwareVersion version;
        if (!parseStateLine(line, code, version))
        {
            error = "device state " + file.getFullPathName() + ", line " + juce::String(i + 1) +
                    ": not \"block=0xNN version=M.mm\": " + line.substring(0, 80);
            return false;
        }
        // Applied line by line: a repeated code takes its last version, and a later bad line
        // leaves earlier ones set, so a caller must drop the behaviour on false.
        behaviour.installedVersions[code] = version;
    }
    return true;
}

bool hasTakenUpdate(const EmulatedDevice& device, const DeviceBehaviour& started)
{
    // Compares versions alone, so installing the same version again does not count.
    for (const auto& [code, version] : started.installedVersions)
        if (device.getInstalledVersion(code) != version)
            return true;
    return false;
}

bool writeDeviceState(const EmulatedDevice& device, const juce::File& file, juce::String& error)
{
    juce::String text;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int code = 0; code < blockCodes; ++code)
        text << "block=0x" << juce::String::toHexString(code).paddedLeft('0', 2)
             << " version=" << versionText(device.getInstalledVersion((uint8_t)code)) << "\n";
    // Written beside and moved over the old one: a reader never sees half a state.
    if (!file.replaceWithText(text, false, false, "\n"))
    {
        error = "cannot write the device state " + file.getFullPathName();
        return false;
    }
    return true;
}
