/*
 * Gives the MIDI layer its ports, when any were passed, and its trace writer; the destructor
 * clears both, the writer first.
 */
#include "engine/ProgramSetup.h"

#include "engine/StandardOutputTrace.h"
#include "midi/MidiPortBackend.h"
#include "midi/MidiTrace.h"

ProgramSetup::ProgramSetup(std::unique_ptr<MidiPortBackend> ports)
{
    if (ports != nullptr)
        setMidiPortBackend(std::move(ports));
    setMidiTraceWriter(&StandardOutputTrace::write);
}

ProgramSetup::~ProgramSetup()
{
    setMidiTraceWriter(nullptr);
    setMidiPortBackend(nullptr);
}
