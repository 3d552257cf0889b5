/*
 * Keeps the engine's outputs in memory until a test takes them. Range, progress and both texts
 * pass through record() into one list, which preserves their order relative to each other, while
 * trace, verified versions and seconds each have a store of their own. One mutex guards all of
 * them, and each take hands over its store and leaves it empty.
 */
#include "RecordingOutputs.h"

#include <ostream>
#include <utility>

// The field a kind does not use keeps its default, because operator== compares all three.
OutputEvent rangeEvent(int value)
{
    return {OutputEvent::range, value, {}};
}

OutputEvent progressEvent(int value)
{
    return {OutputEvent::progress, value, {}};
}

OutputEvent mainEvent(const std::string& text)
{
    return {OutputEvent::mainText, 0, text};
}

OutputEvent messageEvent(const std::string& text)
{
    return {OutputEvent::messageText, 0, text};
}

std::ostream& operator<<(std::ostream& stream, const OutputEvent& event)
{
    switch (event.kind)
    {
    case OutputEvent::range:
        return stream << "range " << event.value;
    case OutputEvent::progress:
        return stream << "progress " << event.value;
    case OutputEvent::mainText:
        return stream << "main \"" << event.text << "\"";
    case OutputEvent::messageText:
        return stream << "message \"" << event.text << "\"";
    }
    // Reached only by a kind outside the enumerators, for which nothing is printed.
    return stream;
}

void RecordingOutputs::record(OutputEvent event)
{
    // The mutex is not recursive, so callers must not hold it already.
    const std::lock_guard<std::mutex> guard(lock);
    events.push_back(std::move(event));
}

void RecordingOutputs::setProgress(int value)
{
    record(progressEvent(value));
}

void RecordingOutputs::setProgressRange(int range)
{
    record(rangeEvent(range));
}

void RecordingOutputs::setMainText(const juce::String& text)
{
    record(mainEvent(text.toStdString()));
}

void RecordingOutputs::setMessageText(const juce::String& text)
{
    record(messageEvent(text.toStdString()));
}

void RecordingOutputs::writeTraceLine(const std::string& line)
{
    const std::lock_guard<std::mutex> guard(lock);
    // "a" and then "b" are taken back as "a\nb\n".
    trace += line;
    trace += '\n';
}

std::vector<OutputEvent> RecordingOutputs::takeEvents()
{
    const std::lock_guard<std::mutex> guard(lock);
    // Copying out and emptying happen under one lock, so an event from another thread lands in
    // this take or the next, never in both or neither.
    return std::exchange(events, {});
}

std::string RecordingOutputs::takeTrace()
{
    const std::lock_guard<std::mutex> guard(lock);
    return std::exchange(trace, {});
}

void RecordingOutputs::setVerifiedVersion(const juce::String& block, const juce::String& version)
{
    const std::lock_guard<std::mutex> guard(lock);
    verified.push_back((block + " " + version).toStdString());
}

void RecordingOutputs::setVerifyingSeconds(int seconds)
{
    const std::lock_guard<std::mutex> guard(lock);
    verifyingSeconds.push_back(seconds);
}

std::vector<std::string> RecordingOutputs::takeVerified()
{
    const std::lock_guard<std::mutex> guard(lock);
    return std::exchange(verified, {});
}

std::vector<int> RecordingOutputs::takeVerifyingSeconds()
{
    const std::lock_guard<std::mutex> guard(lock);
    return std::exchange(verifyingSeconds, {});
}
