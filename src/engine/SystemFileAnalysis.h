#pragma once

#include "engine/EngineIo.h"
#include "engine/SystemFile.h"
#include "engine/SystemFileCheck.h"
#include "engine/SystemFileImage.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Reads the file whole (loadSystemFileImage), checks every block of what was
    read (see checkSystemFile) and describes its first block in info; trace
    lines only. The bytes read go to image, when given, whatever the verdict.
    When the file is refused, refusal (when given) receives why: the check's
    first finding with its block and offset, as nlbtool check gives it, or
    why the file could not be read. The traced texts stay the window's
    ("File Analyze Error - NAME"). Every block of an accepted file goes to
    blocks, when given, in the order an update sends them. */
bool analyseSystemFile(EngineIo& io, const juce::File& file, SystemFileInfo& info,
                       std::shared_ptr<const SystemFileImage>* image = nullptr,
                       std::string* refusal = nullptr, std::vector<CheckedBlock>* blocks = nullptr);
