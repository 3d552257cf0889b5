/*
 * Lists and opens the system's MIDI ports through JUCE, except that a Windows input normally comes
 * from WinMmMidiInput. Listing and opening each ask JUCE for the devices afresh, so a number taken
 * from one listing fits a later open only while the devices stay the same. An opened JUCE device
 * is wrapped in a small port class that owns it, and a failed open is passed on as null. On ALSA
 * the constructor also redirects the library's error lines, and a probe of the sequencer device
 * turns its errno into advice.
 */
#include "midi/JuceMidiPortBackend.h"

#include "midi/WinMmMidiInput.h"

#include "core/RunLog.h"

#if JUCE_LINUX && JUCE_ALSA
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX && JUCE_ALSA
// Where JUCE's MIDI devices live on Linux: the ALSA sequencer's device.
constexpr const char* sequencerDevice = "/dev/snd/seq";

/** alsa-lib's error lines, as its own handler words them, into the run's
    log (none: they go). JUCE opens the sequencer on every listing, so a
    machine without one would otherwise print a line on every listing. */
void logAlsaLibraryError(const char* file, int line, const char* function, int error, const char* format, ...)
{
    // vsnprintf cuts a longer message to 511 characters and still ends it with a zero.
    char message[512] = {};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);

    auto* log = RunLog::getCurrent();
    if (log == nullptr)
        return;
    std::string text = std::string("[MIDI] ALSA lib ") + file + ":" + std::to_string(line) + ":(" + function +
                       ") " + message;
    // ALSA passes zero when no error code belongs to the line, so there is no text to append.
    if (error != 0)
        text += std::string(": ") + snd_strerror(error);
    log->writeTraceLine(text);
}

void keepAlsaLinesOffStandardError()
{
    // A static's initialiser runs once per process, even with several threads, so building another
    // backend does not install the handler again.
    static const bool installed = [] { return snd_lib_error_set_handler(logAlsaLibraryError) == 0; }();
    juce::ignoreUnused(installed);
}
#endif

// Keeps the listing's order: an index into the result is the device number that openInput or
// openOutput takes.
juce::StringArray namesOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;
    for (const auto& device : devices)
        names.add(device.name);
    return names;
}

// Same order as namesOf, so entry n of both describes one device as long as no device came or went
// between the two listings.
juce::StringArray identifiersOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray identifiers;
    for (const auto& device : devices)
        identifiers.add(device.identifier);
    return identifiers;
}

class JuceInputPort : public MidiInputPort
{
public:
    // The input must not be null: start() and the destructor use it unchecked, which is why
    // openInput tests it first.
    explicit JuceInputPort(std::unique_ptr<juce::MidiInput> inputToUse) : input(std::move(inputToUse)) {}

    // Stopped before it goes, so that no callback runs once the port is deleted.
    ~JuceInputPort() override { input->stop(); }

    void start() override { input->start(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

#if JUCE_WINDOWS
// A test knob: NEL_WINDOWS_MIDI_INPUT=juce takes JUCE's own Windows input, to
// show what ours is there for. Nothing else reads it.
bool takesJuceWindowsInput()
{
    // The match is exact and case-sensitive; with any other value openInput goes to
    // WinMmMidiInput.
    return juce::SystemStats::getEnvironmentVariable("NEL_WINDOWS_MIDI_INPUT", {}) == "juce";
}
#endif

class JuceOutputPort : public MidiOutputPort
{
public:
    explicit JuceOutputPort(std::unique_ptr<juce::MidiOutput> outputToUse) : output(std::move(outputToUse)) {}

    void sendMessageNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

JuceMidiPortBackend::JuceMidiPortBackend()
{
#if JUCE_LINUX && JUCE_ALSA
    keepAlsaLinesOffStandardError();
#endif
}

juce::String JuceMidiPortBackend::describeUnavailable()
{
#if JUCE_LINUX && JUCE_ALSA
    // What JUCE's listing found, asked again of the device itself: its
    // absence and a refusal call for different remedies.
    const int device = ::open(sequencerDevice, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    // The open was only a probe: success means the sequencer is present and permitted, so there is
    // nothing to explain.
    if (device >= 0)
    {
        ::close(device);
        return {};
    }
    // Saved before any string is built, since the allocations may change errno.
    const int error = errno;
    const juce::String prefix = "No MIDI system is available: ";
    const juce::String path = sequencerDevice;
    // ENODEV and ENXIO mean a device node with no working driver behind it, so they get the same
    // advice as a missing node.
    if (error == ENOENT || error == ENODEV || error == ENXIO)
        return prefix + "this machine has no ALSA sequencer (" + path +
               " is missing); load it with \"sudo modprobe snd-seq\", then run again (see \"No MIDI system\" "
               "in "
               "the user guide).";
    if (error == EACCES || error == EPERM)
        return prefix + "no permission to open " + path +
               "; add your user to the group that owns it (usually \"audio\": sudo usermod -aG audio $USER), "
               "log "
               "in again and run again (see \"No MIDI system\" in the user guide).";
    // Any other error, such as EBUSY, is given in the system's own words, as no particular remedy
    // is known here.
    return prefix + path + " cannot be opened (" + juce::String(std::strerror(error)) +
           "); see \"No MIDI system\" in the user guide.";
#else
    return {};
#endif
}

juce::StringArray JuceMidiPortBackend::getInputNames()
{
    return namesOf(juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPortBackend::getOutputNames()
{
    return namesOf(juce::MidiOutput::getAvailableDevices());
}

juce::StringArray JuceMidiPortBackend::getInputIdentifiers()
{
    return identifiersOf(juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPortBackend::getOutputIdentifiers()
{
    return identifiersOf(juce::MidiOutput::getAvailableDevices());
}

juce::String JuceMidiPortBackend::getUnitKeyOf(const juce::String& portIdentifier)
{
#if JUCE_LINUX || JUCE_BSD
    // For example "128-0" splits into client "128" and port "0" and yields "128", the same key as
    // for "128-1".
    const auto client = portIdentifier.upToFirstOccurrenceOf("-", false, false);
    const auto port = portIdentifier.fromFirstOccurrenceOf("-", false, false);
    // containsOnly accepts an empty string, hence the separate isNotEmpty tests. An identifier
    // without a dash leaves port empty, and "1-2-3" leaves "2-3"; both yield no key.
    if (client.isNotEmpty() && client.containsOnly("0123456789") && port.isNotEmpty() &&
        port.containsOnly("0123456789"))
        return client;
#else
    juce::ignoreUnused(portIdentifier);
#endif
    return {};
}

std::unique_ptr<MidiInputPort> JuceMidiPortBackend::openInput(int deviceNumber,
                                                              juce::MidiInputCallback* callback)
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    // With three devices only 0 to 2 pass; a negative number, or one left over from a longer
    // listing, opens nothing.
    if (!juce::isPositiveAndBelow(deviceNumber, devices.size()))
        return nullptr;

    // Tested before the Windows branch, which dereferences the pointer to pass a reference.
    if (callback == nullptr)
        return nullptr;
#if JUCE_WINDOWS
    if (!takesJuceWindowsInput())
        return WinMmMidiInput::open(devices[deviceNumber].identifier, *callback);
#endif

    // The device is open but not yet started: messages flow only after the port's start(), so the
    // caller can store the port first.
    auto input = juce::MidiInput::openDevice(devices[deviceNumber].identifier, callback);
    if (input == nullptr)
        return nullptr;

    return std::make_unique<JuceInputPort>(std::move(input));
}

std::unique_ptr<MidiOutputPort> JuceMidiPortBackend::openOutput(int deviceNumber)
{
    // Outputs are numbered apart from inputs, so one unit may have different numbers in the two
    // lists.
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (!juce::isPositiveAndBelow(deviceNumber, devices.size()))
        return nullptr;

    // A device that is gone or refuses to open gives null here, which JuceOutputPort would later
    // dereference.
    auto output = juce::MidiOutput::openDevice(devices[deviceNumber].identifier);
    if (output == nullptr)
        return nullptr;

    return std::make_unique<JuceOutputPort>(std::move(output));
}
