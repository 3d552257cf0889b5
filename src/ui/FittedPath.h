#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A line that names a path, made to fit a width: before + path + after.

    A log's path is what support asks an owner for, and the line it is said in
    has a fixed width. The framework would cut the line's end, losing the
    reason after the path; this keeps before and after whole and cuts the path
    in its middle instead ("..." as one character, U+2026), keeping its last
    element (the file's name) whole where there is room for it, and as much of
    both ends as fits. The whole line belongs beside it (a tooltip, the
    accessibility description), since what is cut cannot be read.

    measure gives a text's width in the units of width. A line that fits is
    returned as it is; when even before + "..." + after does not fit, that is
    returned, for the widget to cut as it cuts any text. */
juce::String fitPathInWidth(const juce::String& before, const juce::String& path, const juce::String& after,
                            float width, const std::function<float(const juce::String&)>& measure);
