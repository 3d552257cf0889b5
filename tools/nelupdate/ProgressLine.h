#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The whole file's progress as one line of text: a bar of barWidth cells,
    the percentage, the bytes done of all, and once a second has passed the
    rate and the time left ("[#####.....]  50%  16.0 KiB / 32.0 KiB  4.0 KiB/s  0:04 left"). */
juce::String formatProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth);

/** A count of bytes as a person reads it: "512 B", "16.0 KiB", "1.50 MiB". */
juce::String formatByteCount(int64_t bytes);

/** The whole percentage of done in total, 0 to 100; 0 while total is not known. */
int getProgressPercent(int64_t done, int64_t total);
