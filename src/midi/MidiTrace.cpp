#include "midi/MidiTrace.h"

namespace
{
std::function<void(const std::string&)>& currentWriter()
{
    static std::function<void(const std::string&)> writer;
    return writer;
}
} // namespace

void setMidiTraceWriter(std::function<void(const std::string&)> writer)
{
    currentWriter() = std::move(writer);
}

void writeMidiTraceLine(const std::string& line)
{
    if (const auto& writer = currentWriter())
        writer(line);
}
