#pragma once

#include "engine/SystemFileCheck.h"

#include <cstdint>
#include <string>
#include <vector>

/** One block header as the updater's reader gave it, with where it starts. */
using ScannedBlock = CheckedBlock;

/** Every block of a system file, read with the updater's own whole-file check
    in the order the update reads them: each header, then past its data, until
    the last block or the first header the reader refuses. */
struct SystemFileScan
{
    std::vector<ScannedBlock> blocks;
    /** The reader refused a header: which block (counted from 1), where, and the reader's message. */
    bool failed = false;
    int failedBlock = 0;
    int64_t failedOffset = 0;
    std::string failure;
    int64_t fileSize = 0;
    /** What the updater's check judged of the whole file. */
    SystemFileVerdict verdict;

    static SystemFileScan read(juce::InputStream& stream);
};
