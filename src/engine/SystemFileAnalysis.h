#pragma once

#include "engine/EngineIo.h"
#include "engine/SystemFile.h"

#include <juce_core/juce_core.h>

/** Checks the whole file (every block, see checkSystemFile) and describes its
    first block in info; trace lines only. */
bool analyseSystemFile(EngineIo& io, const juce::File& file, SystemFileInfo& info);
