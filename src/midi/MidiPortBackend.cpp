/*
 * Keeps the MIDI backend in the process context, making the JUCE one on first request.
 */
#include "midi/MidiPortBackend.h"

#include "core/ProcessContext.h"
#include "midi/JuceMidiPortBackend.h"

MidiPortBackend& getMidiPortBackend()
{
    auto& backend = getProcessContext().portBackend;
    if (backend == nullptr)
        backend = std::make_shared<JuceMidiPortBackend>();
    return *backend;
}

void setMidiPortBackend(std::unique_ptr<MidiPortBackend> backend)
{
    // Null brings JUCE's backend back at the next request.
    getProcessContext().portBackend = std::move(backend);
}
