#include "engine/SystemFileAnalysis.h"

#include "core/PrintableText.h"
#include "engine/EngineText.h"
#include "engine/Protocol.h"
#include "engine/SystemFileCheck.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr int fileNameSize = 1024;

// Appends as much of the suffix as the 256-character text can still hold.
void appendText(char* text, const char* suffix)
{
    const std::size_t used = std::strlen(text);
    const std::size_t room = static_cast<std::size_t>(engineTextSize) - 1 - used;
    const std::size_t length = std::min(std::strlen(suffix), room);
    std::memcpy(text + used, suffix, length);
    text[used + length] = '\0';
}

// The whole file is judged before its first block is described, so that a
// file an update could not send whole is refused before the device is asked.
bool loadAndCheck(EngineIo& io, const juce::File& file, SystemFileInfo& info, bool& opened,
                  std::shared_ptr<const SystemFileImage>& image, std::string& refusal,
                  std::vector<CheckedBlock>& blocks)
{
    const auto load = loadSystemFileImage(file);
    opened = load.image != nullptr || load.tooLarge;
    // A file too large is named with its reason: nothing else says why it
    // was refused. Other failures are the file system's, named by the texts.
    if (load.tooLarge)
        io.writeTrace("[File] " + withControlsEscaped(file.getFileName().toStdString()) + " " +
                      load.failure.toStdString());
    image = load.image;
    if (load.image == nullptr)
    {
        refusal = load.failure.toStdString();
        return false;
    }

    juce::MemoryInputStream stream(load.image->bytes, false);
    const SystemFileVerdict verdict = checkSystemFile(stream);
    if (!verdict.isAccepted())
    {
        refusal = verdict.describeRefusal();
        return false;
    }

    info = verdict.blocks.front().info;
    blocks = verdict.blocks;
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

bool analyseSystemFile(EngineIo& io, const juce::File& file, SystemFileInfo& info,
                       std::shared_ptr<const SystemFileImage>* image, std::string* refusal,
                       std::vector<CheckedBlock>* blocks)
{
    char fileName[fileNameSize] = {};
    file.getFileName().copyToUTF8(fileName, sizeof(fileName));

    char text[engineTextSize] = {};
    SystemFileInfo description;
    bool opened = false;
    std::shared_ptr<const SystemFileImage> judged;
    std::string why;
    std::vector<CheckedBlock> checked;

    const bool accepted = loadAndCheck(io, file, description, opened, judged, why, checked);
    if (image != nullptr)
        *image = judged;
    if (refusal != nullptr)
        *refusal = why;
    if (!accepted)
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
    if (blocks != nullptr)
        *blocks = std::move(checked);
    return true;
}
