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

namespace
{
juce::String formatBarAndBytes(int64_t done, int64_t total, int barWidth)
{
    const int percent = getProgressPercent(done, total);
    const int filled = barWidth * percent / 100;

    juce::String line;
    line << "[" << juce::String::repeatedString("#", filled)
         << juce::String::repeatedString(".", barWidth - filled) << "] "
         << juce::String(percent).paddedLeft(' ', 3) << "%  " << formatByteCount(done) << " / "
         << formatByteCount(total);
    return line;
}

juce::String formatRate(int64_t done, int64_t total, double elapsedSeconds)
{
    if (elapsedSeconds < rateAfterSeconds || done <= 0)
        return {};

    const double rate = static_cast<double>(done) / elapsedSeconds;
    return "  " + formatByteCount(static_cast<int64_t>(rate)) + "/s  " +
           formatDuration(static_cast<double>(std::max<int64_t>(total - done, 0)) / rate) + " left";
}
} // namespace

juce::String formatProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth)
{
    return formatBarAndBytes(done, total, barWidth) + formatRate(done, total, elapsedSeconds);
}

juce::String shortenAtWord(const juce::String& text, int room)
{
    if (text.length() <= room)
        return text;

    const juce::String ellipsis("...");
    if (room < ellipsis.length())
        return {};

    // The words that fit with the ellipsis after them; a cut inside a word
    // goes back to the space before it.
    const auto kept = text.substring(0, room - ellipsis.length() + 1);
    const int space = kept.lastIndexOfChar(' ');
    if (space <= 0)
        return ellipsis;

    return kept.substring(0, space).trimEnd() + ellipsis;
}

juce::String formatBlockPosition(int block, int blockCount)
{
    if (blockCount <= 0)
        return {};

    return "block " + juce::String(block) + " of " + juce::String(blockCount);
}

int getBlockAt(const std::vector<int64_t>& blockStarts, int64_t position)
{
    if (blockStarts.empty())
        return 0;

    // Before the first block's start (no file has that) still counts as the first.
    const auto after = std::upper_bound(blockStarts.begin(), blockStarts.end(), position);
    return juce::jmax(1, static_cast<int>(after - blockStarts.begin()));
}

juce::String formatFittedProgressLine(int64_t done, int64_t total, double elapsedSeconds, int barWidth,
                                      int block, int blockCount, const juce::String& statusText, int width)
{
    const int room = width - 1;
    auto line = formatBarAndBytes(done, total, barWidth);
    const auto position = formatBlockPosition(block, blockCount);
    if (position.isNotEmpty() && line.length() + 2 + position.length() <= room)
        line << "  " << position;

    // The status text says what goes wrong ("Time out. Retry update."): it
    // comes before the rate and the time left when both do not fit.
    const auto rate = formatRate(done, total, elapsedSeconds);
    const int statusWidth = statusText.isEmpty() ? 0 : 2 + statusText.length();
    if (line.length() + rate.length() + statusWidth <= room)
        line << rate;

    if (statusText.isNotEmpty())
    {
        const auto status = shortenAtWord(statusText, room - line.length() - 2);
        if (status.isNotEmpty())
            line << "  " << status;
    }
    // Only the bar and the bytes can be longer than the room: a narrow terminal.
    return line.substring(0, room);
}

juce::String formatNewTenth(int64_t done, int64_t total, int& lastTenth)
{
    const int tenth = getProgressPercent(done, total) / 10;
    if (tenth == lastTenth)
        return {};

    lastTenth = tenth;
    return juce::String(tenth * 10) + "%  " + formatByteCount(done) + " / " + formatByteCount(total);
}
