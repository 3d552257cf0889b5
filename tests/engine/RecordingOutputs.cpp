// The update sequence's tests link this definition of UpdateProcessor in
// place of the product's: every output the engine makes on its target is
// recorded call by call, where the product would keep only the latest value.

#include "RecordingOutputs.h"

#include "engine/UpdateProcessor.h"

#include <mutex>
#include <ostream>

namespace
{
std::mutex eventsLock;
std::vector<OutputEvent> events;

void record(OutputEvent event)
{
    const std::lock_guard<std::mutex> lock(eventsLock);
    events.push_back(std::move(event));
}
} // namespace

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

std::vector<OutputEvent> takeOutputEvents()
{
    const std::lock_guard<std::mutex> lock(eventsLock);
    return std::exchange(events, {});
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
    return stream;
}

UpdateProcessor::UpdateProcessor() : juce::Thread("Update Thread") {}
UpdateProcessor::~UpdateProcessor() = default;
void UpdateProcessor::run() {}
void UpdateProcessor::setSystemFile(const juce::File& file)
{
    systemFile = file;
}
void UpdateProcessor::setSkipVersionCheck(bool) {}
juce::File UpdateProcessor::getSystemFile() const
{
    return systemFile;
}
int UpdateProcessor::getProgress() const
{
    return progress;
}
int UpdateProcessor::getProgressRange() const
{
    return progressRange;
}
juce::String UpdateProcessor::getMainText() const
{
    return mainText;
}
juce::String UpdateProcessor::getMessageText() const
{
    return messageText;
}

void UpdateProcessor::setProgress(int value)
{
    record(progressEvent(value));
}

void UpdateProcessor::setProgressRange(int range)
{
    record(rangeEvent(range));
}

void UpdateProcessor::setMainText(const juce::String& text)
{
    record(mainEvent(text.toStdString()));
}

void UpdateProcessor::setMessageText(const juce::String& text)
{
    record(messageEvent(text.toStdString()));
}
