#include "ProgressLine.h"

#include <algorithm>

namespace
{
// The rate is not worth showing before this: the first packets wait for the device.
constexpr double rateAfterSeconds = 1.0;

juce::String formatDuration(double seconds)
{
    const auto whole = static_cast<int64_t>(seconds + 0.5);
    juce::String text;
    if (whole >= 3600)
        text << juce::String(whole / 3600) << ":" << juce::String((whole / 60) % 60).paddedLeft('0', 2);
    else
        text << juce::String(whole / 60);

    return text << ":" << juce::String(whole % 60).paddedLeft('0', 2);
}
} // namespace

int getProgressPercent(int64_t done, int64_t total)
{
    if (total <= 0)
        return 0;

    return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

juce::String formatByteCount(int64_t bytes)
{
    if (bytes < 1024)
        return juce::String(bytes) + " B";
    if (bytes < 1024 * 1024)
        return juce::String(static_cast<double>(bytes) / 1024.0, 1) + " KiB";

    return juce::String(static_cast<double>(bytes) / (1024.0 * 1024.0), 2) + " MiB";
}

juce::String formatProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth)
{
    const int percent = getProgressPercent(done, total);
    const int filled = barWidth * percent / 100;

    juce::String line;
    line << "[" << juce::String::repeatedString("#", filled)
         << juce::String::repeatedString(".", barWidth - filled) << "] "
         << juce::String(percent).paddedLeft(' ', 3) << "%  " << formatByteCount(done) << " / "
         << formatByteCount(total);

    if (elapsedSeconds >= rateAfterSeconds && done > 0)
    {
        const double rate = static_cast<double>(done) / elapsedSeconds;
        line << "  " << formatByteCount(static_cast<int64_t>(rate)) << "/s  "
             << formatDuration(static_cast<double>(std::max<int64_t>(total - done, 0)) / rate) << " left";
    }
    return line;
}
