/*
 * Turns each call of the report into one JSON line. The event methods start from makeEvent, add
 * their fields and hand the object to write, which puts it on the stream at once. Progress lines
 * depend on the range set before them, and the texts and the result share addText for their text,
 * reason and log. What a line says beyond its arguments, such as the log file, the files passed by
 * and the verified blocks, must be set on the report before that call.
 */
#include "JsonReport.h"

#include "JsonWords.h"
#include "ProgressLine.h"

namespace
{
juce::var describePort(const ChosenPort& port)
{
    // A negative index means no port was found: the field is then null, not an object.
    if (port.index < 0)
        return {};

    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty(jsonWord::index, port.index);
    object->setProperty(jsonWord::name, port.name);
    return object.get();
}

juce::var textOrNull(const juce::String& text)
{
    // Null lets a script tell a missing value from a text.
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
    // The event name goes in first because JUCE writes properties in the order they were set.
    juce::DynamicObject::Ptr event = new juce::DynamicObject();
    event->setProperty(jsonWord::event, name);
    return event;
}

void JsonReport::write(juce::DynamicObject::Ptr event)
{
    std::fprintf(stream, "%s\n", toJsonLine(event.get()).toRawUTF8());
    // Into a pipe or a file the C library would hold lines back, and a script would see progress
    // late.
    std::fflush(stream);
}

void JsonReport::setProgressRange(int newRange)
{
    range = newRange;
    // No position matches -1, so the first one of a new range is written even if it equals the
    // last of the old: 0 after 0 still gives a line.
    progress = -1;
}

void JsonReport::setProgress(int value)
{
    // The engine repeats a position now and then; a script needs each one once.
    if (value == progress)
        return;

    progress = value;
    auto event = makeEvent(jsonWord::progress);
    event->setProperty(jsonWord::value, value);
    event->setProperty(jsonWord::range, range);
    event->setProperty(jsonWord::percent, getProgressPercent(value, range));
    // Without known block starts both block fields are left out, not null.
    if (getBlockCount() > 0)
    {
        event->setProperty(jsonWord::block, getBlockAt(value));
        event->setProperty(jsonWord::blocks, getBlockCount());
    }
    write(event);
}

void JsonReport::addText(juce::DynamicObject& event, const juce::String& text) const
{
    event.setProperty(jsonWord::text, text);
    event.setProperty(jsonWord::reason, textOrNull(getReason(text)));
    event.setProperty(jsonWord::log,
                      logFile == juce::File() ? juce::var() : juce::var(logFile.getFullPathName()));
}

void JsonReport::setMainText(const juce::String& text)
{
    lastMainText = text;
    auto event = makeEvent(jsonWord::mainText);
    addText(*event, text);
    write(event);
}

void JsonReport::setMessageText(const juce::String& text)
{
    lastMessageText = text;
    auto event = makeEvent(jsonWord::messageText);
    addText(*event, text);
    write(event);
}

void JsonReport::reportCheck(const DeviceCheckOutcome& outcome)
{
    auto event = makeEvent(jsonWord::check);
    event->setProperty(jsonWord::verdict, getCheckVerdictName(outcome.verdict));
    // An offered update has its own text, while "verdict" keeps the check's word.
    event->setProperty(jsonWord::text, outcome.isUpdateOffered()
                                           ? juce::String(updateOfferedText)
                                           : juce::String(getCheckVerdictText(outcome.verdict)));
    event->setProperty(jsonWord::updateOffered, outcome.isUpdateOffered());
    event->setProperty(jsonWord::input, describePort(outcome.input));
    event->setProperty(jsonWord::output, describePort(outcome.output));
    event->setProperty(jsonWord::file, outcome.systemFile == juce::File()
                                           ? juce::var()
                                           : juce::var(outcome.systemFile.getFullPathName()));
    // Stays an empty array, never null, when no file was passed by.
    juce::Array<juce::var> others;
    for (const auto& other : passedBy)
        others.add(other.getFullPathName());
    event->setProperty(jsonWord::passedBy, others);
    event->setProperty(jsonWord::target, textOrNull(outcome.targetName));
    event->setProperty(jsonWord::currentVersion, textOrNull(getCurrentVersionText(outcome)));
    event->setProperty(jsonWord::latestVersion, textOrNull(getLatestVersionText(outcome)));
    write(event);
}

void JsonReport::reportResult(NelUpdateExit exit, const juce::String& text, const juce::String& outcome)
{
    auto event = makeEvent(jsonWord::result);
    // A check passes its verdict's name as the outcome; a run that passes none gets the name of
    // its exit code.
    event->setProperty(jsonWord::outcome, outcome.isNotEmpty() ? outcome : juce::String(getExitName(exit)));
    event->setProperty(jsonWord::exitCode, static_cast<int>(exit));
    addText(*event, text);
    juce::Array<juce::var> blocks;
    for (const auto& block : verified)
    {
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        entry->setProperty(jsonWord::block, block.block);
        entry->setProperty(jsonWord::version, block.version);
        blocks.add(entry.get());
    }
    event->setProperty(jsonWord::verified, blocks);
    write(event);
}

void JsonReport::setVerifyingSeconds(int seconds)
{
    auto event = makeEvent(jsonWord::verifying);
    event->setProperty(jsonWord::seconds, seconds);
    write(event);
}
