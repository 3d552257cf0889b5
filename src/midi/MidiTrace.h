#pragma once

#include <functional>
#include <string>

/** Where the MIDI layer's own trace lines go (what an input's driver reported
    wrong). The product points it at its trace; until then the lines go nowhere.
    Set it before a port opens: the input thread calls it. */
void setMidiTraceWriter(std::function<void(const std::string&)> writer);

/** Hands one line to the writer, if one is set; any thread. */
void writeMidiTraceLine(const std::string& line);
