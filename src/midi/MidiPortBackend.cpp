#include "midi/MidiPortBackend.h"

#include "midi/JuceMidiPortBackend.h"

namespace
{
std::unique_ptr<MidiPortBackend>& currentBackend()
{
    static std::unique_ptr<MidiPortBackend> backend;
    return backend;
}
} // namespace

MidiPortBackend& getMidiPortBackend()
{
    auto& backend = currentBackend();
    if (backend == nullptr)
        backend = std::make_unique<JuceMidiPortBackend>();
    return *backend;
}

void setMidiPortBackend(std::unique_ptr<MidiPortBackend> backend)
{
    currentBackend() = std::move(backend);
}
