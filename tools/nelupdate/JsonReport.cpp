#include "JsonReport.h"

#include "JsonEvents.h"
#include "ProgressLine.h"

namespace
{
juce::var describePort(const ChosenPort& port)
{
    if (port.index < 0)
        return {};

    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty(jsonField::index, port.index);
    object->setProperty(jsonField::name, port.name);
    return object.get();
}

juce::var textOrNull(const juce::String& text)
{
    return text.isEmpty() ? juce::var() : juce::var(text);
}
} // namespace

juce::String toJsonLine(const juce::var& object)
{
    return juce::JSON::toString(object, true);
}

JsonReport::JsonReport(std::FILE* target) : stream(target) {}

juce::DynamicObject::Ptr JsonReport::makeEvent(const char* name) const
{
    juce::DynamicObject::Ptr event = new juce::DynamicObject();
    event->setProperty(jsonField::event, name);
    return event;
}

void JsonReport::write(juce::DynamicObject::Ptr event)
{
    std::fprintf(stream, "%s\n", toJsonLine(event.get()).toRawUTF8());
    std::fflush(stream);
}

void JsonReport::setProgressRange(int newRange)
{
    range = newRange;
    progress = -1;
}

void JsonReport::setProgress(int value)
{
    // The engine repeats a position now and then; a script needs each one once.
    if (value == progress)
        return;

    progress = value;
    auto event = makeEvent(jsonEvent::progress);
    event->setProperty(jsonField::value, value);
    event->setProperty(jsonField::range, range);
    event->setProperty(jsonField::percent, getProgressPercent(value, range));
    if (getBlockCount() > 0)
    {
        event->setProperty(jsonField::block, getBlockAt(value));
        event->setProperty(jsonField::blocks, getBlockCount());
    }
    write(event);
}

void JsonReport::addReasonAndLog(juce::DynamicObject& event, const juce::String& text) const
{
    event.setProperty(jsonField::reason, textOrNull(getReason(text)));
    event.setProperty(jsonField::log,
                      logFile == juce::File() ? juce::var() : juce::var(logFile.getFullPathName()));
}

void JsonReport::setMainText(const juce::String& text)
{
    lastMainText = text;
    auto event = makeEvent(jsonEvent::mainText);
    event->setProperty(jsonField::text, text);
    addReasonAndLog(*event, text);
    write(event);
}

void JsonReport::setMessageText(const juce::String& text)
{
    lastMessageText = text;
    auto event = makeEvent(jsonEvent::messageText);
    event->setProperty(jsonField::text, text);
    addReasonAndLog(*event, text);
    write(event);
}

void JsonReport::reportCheck(const DeviceCheckOutcome& outcome)
{
    auto event = makeEvent(jsonEvent::check);
    event->setProperty(jsonField::verdict, getCheckVerdictName(outcome.verdict));
    event->setProperty(jsonField::text, outcome.isUpdateOffered()
                                            ? juce::String(updateOfferedText)
                                            : juce::String(getCheckVerdictText(outcome.verdict)));
    event->setProperty(jsonField::updateOffered, outcome.isUpdateOffered());
    event->setProperty(jsonField::input, describePort(outcome.input));
    event->setProperty(jsonField::output, describePort(outcome.output));
    event->setProperty(jsonField::file, outcome.systemFile == juce::File()
                                            ? juce::var()
                                            : juce::var(outcome.systemFile.getFullPathName()));
    juce::Array<juce::var> others;
    for (const auto& other : passedBy)
        others.add(other.getFullPathName());
    event->setProperty(jsonField::passedBy, others);
    event->setProperty(jsonField::target, textOrNull(outcome.targetName));
    event->setProperty(jsonField::currentVersion, textOrNull(getCurrentVersionText(outcome)));
    event->setProperty(jsonField::latestVersion, textOrNull(getLatestVersionText(outcome)));
    write(event);
}

void JsonReport::reportResult(NelUpdateExit exit, const juce::String& text, const juce::String& outcome)
{
    auto event = makeEvent(jsonEvent::result);
    event->setProperty(jsonField::outcome, outcome.isNotEmpty() ? outcome : juce::String(getExitName(exit)));
    event->setProperty(jsonField::exitCode, static_cast<int>(exit));
    event->setProperty(jsonField::text, text);
    addReasonAndLog(*event, text);
    juce::Array<juce::var> blocks;
    for (const auto& block : verified)
    {
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        entry->setProperty(jsonField::block, block.block);
        entry->setProperty(jsonField::version, block.version);
        blocks.add(entry.get());
    }
    event->setProperty(jsonField::verified, blocks);
    write(event);
}

void JsonReport::setVerifyingSeconds(int seconds)
{
    auto event = makeEvent(jsonEvent::verifying);
    event->setProperty(jsonField::seconds, seconds);
    write(event);
}
