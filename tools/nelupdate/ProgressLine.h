#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The whole file's progress as one line of text: a bar of barWidth cells,
    the percentage, the bytes done of all, and once a second has passed the
    rate and the time left ("[#####.....]  50%  16.0 KiB / 32.0 KiB  4.0 KiB/s  0:04 left"). */
juce::String formatProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth);

/** The same line fitted into a terminal of width columns, one short of it (a
    full line wraps on some terminals): the bar and the bytes, then "block 2
    of 3" when blockCount is known, the rate and the time left when they fit
    with the whole status text after them, and last the status text,
    shortened at a word with "..." to the room left. */
juce::String formatFittedProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth,
                                      int block, int blockCount, const juce::String& statusText, int width);

/** text when it has room columns, else its words up to the last that fits
    with "..." after them; "..." alone when not even the first word fits, and
    nothing when room is smaller than that. Never cuts a word. */
juce::String shortenAtWord(const juce::String& text, int room);

/** "block 2 of 3"; empty when blockCount is 0. */
juce::String formatBlockPosition(int block, int blockCount);

/** The block (counted from 1) that a position in the file is in, given where
    each block starts in the file in order; 0 when there are none. */
int getBlockAt(const std::vector<int64_t>& blockStarts, int64_t position);

/** A count of bytes as a person reads it: "512 B", "16.0 KiB", "1.50 MiB". */
juce::String formatByteCount(int64_t bytes);

/** Off a terminal the progress is a line at each tenth of the whole reached:
    "30%  1.2 KiB / 4.0 KiB" when done is in another tenth than lastTenth
    (which then becomes this one), empty while it is in the same. */
juce::String formatNewTenth(int64_t done, int64_t total, int& lastTenth);

/** The whole percentage of done in total, 0 to 100; 0 while total is not known. */
int getProgressPercent(int64_t done, int64_t total);
