#include "ui/FittedPath.h"

namespace
{
const juce::String cut = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));

/** text with all but `kept` characters removed from its middle, "..." in their place. */
juce::String keepEnds(const juce::String& text, int kept)
{
    const int head = (kept + 1) / 2;
    const int tail = kept / 2;
    return text.substring(0, head) + cut + text.substring(text.length() - tail);
}

/** The most characters of `middle`'s two ends that fit between before and
    after, or -1 when not even none do. The width grows with every character
    kept, so a binary search finds it in a number of measures bounded by the
    path's length's logarithm. */
int mostKept(const juce::String& before, const juce::String& middle, const juce::String& after, float width,
             const std::function<float(const juce::String&)>& measure)
{
    const auto fits = [&](int kept) { return measure(before + keepEnds(middle, kept) + after) <= width; };
    if (!fits(0))
        return -1;

    int low = 0;                    // fits
    int high = middle.length() - 1; // the most a cut can keep
    while (low < high)
    {
        const int mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}
} // namespace

juce::String fitPathInWidth(const juce::String& before, const juce::String& path, const juce::String& after,
                            float width, const std::function<float(const juce::String&)>& measure)
{
    const auto whole = before + path + after;
    if (path.isEmpty() || measure(whole) <= width)
        return whole;

    // The file's name whole, its folder cut in the middle.
    const int nameStart = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\')) + 1;
    const auto folder = path.substring(0, nameStart);
    const auto name = path.substring(nameStart);
    if (folder.isNotEmpty())
    {
        const int kept = mostKept(before, folder, name + after, width, measure);
        if (kept >= 0)
            return before + keepEnds(folder, kept) + name + after;
    }

    // No room for the whole name: the whole path cut in the middle.
    const int kept = mostKept(before, path, after, width, measure);
    return before + keepEnds(path, juce::jmax(kept, 0)) + after;
}
