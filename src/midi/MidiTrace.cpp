/*
 * Routes trace lines through a writer kept in the process context.
 */
#include "midi/MidiTrace.h"

#include "core/ProcessContext.h"

void setMidiTraceWriter(std::function<void(const std::string&)> writer)
{
    getProcessContext().midiTraceWriter = std::move(writer);
}

void writeMidiTraceLine(const std::string& line)
{
    // Calling an empty std::function would throw, hence the test.
    if (const auto& writer = getProcessContext().midiTraceWriter)
        writer(line);
}
