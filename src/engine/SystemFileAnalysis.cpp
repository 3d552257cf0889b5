#include "engine/SystemFileAnalysis.h"

#include "engine/EngineText.h"
#include "engine/Protocol.h"
#include "engine/SystemFileCheck.h"

#include <cstring>
#include <memory>

namespace
{
constexpr int fileNameSize = 1024;

// Appends as much of the suffix as the 256-character text can still hold.
void appendText(char* text, const char* suffix)
{
    std::strncat(text, suffix, engineTextSize - 1 - std::strlen(text));
}

// The whole file is judged before its first block is described, so that a
// file an update could not send whole is refused before the device is asked.
bool openAndCheck(const juce::File& file, SystemFileInfo& info, bool& opened)
{
    std::unique_ptr<juce::FileInputStream> stream = file.createInputStream();
    opened = stream != nullptr;
    if (!opened)
        return false;

    const SystemFileVerdict verdict = checkSystemFile(*stream);
    if (!verdict.isAccepted())
        return false;

    info = verdict.blocks.front().info;
    return true;
}

void traceFileDescription(EngineIo& io, const SystemFileInfo& info)
{
    const auto version = formatVersion(info.versionMajor, info.versionMinor);

    io.PutTextMain1(200, 0, "Name :");
    io.PutTextMain1(210, 0, info.name);
    io.PutTextMain1(200, 1, "Block :");
    io.PutTextMain1(210, 1, info.block);
    io.PutTextMain1(200, 2, "Software Version :");
    io.PutTextMain1(200, 3, "Latest Software Version :");
    io.PutTextMain1(210, 3, version.c_str());
}
} // namespace

bool analyseSystemFile(EngineIo& io, const juce::File& file, SystemFileInfo& info)
{
    char fileName[fileNameSize] = {};
    file.getFileName().copyToUTF8(fileName, sizeof(fileName));

    char text[engineTextSize] = {};
    SystemFileInfo description;
    bool opened = false;

    if (!openAndCheck(file, description, opened))
    {
        const char* failure = opened ? "File Analyze Error" : "File Open Error";
        io.PutTextMain1(0, 0, failure);
        appendText(text, failure);
        appendText(text, " - ");
        appendText(text, fileName);
        io.textout(text);
        return false;
    }

    traceFileDescription(io, description);
    info = description;
    return true;
}
