// nelupdate-emulated: nelupdate itself, with an emulated device behind its
// ports instead of the system's MIDI devices, for nelupdate's tests.
//
//   nelupdate-emulated [DEVICE OPTIONS] [--ports-vanish] [--prepare-fails]
//                      [--check-unanswered STEP] [--beside DIR] [--port-id ID]
//                      -- [NELUPDATE ARGUMENTS]
//
// DEVICE OPTIONS are nel-device-emulator's (--system-file makes the device for
// a file, --record PATH writes its record and memory when nelupdate has
// ended, --port-name names its ports). --ports-vanish: the ports are listed
// but cannot be opened. --prepare-fails: the device is the model that needs
// the one-time preparation, and does not answer its first step.
// --check-unanswered identity|version: the start-up check's own requests of
// that step get no answer (--fail-at counts only the update's). --beside:
// the folder nelupdate takes for its own when no FILE is given. --port-id: the
// identifier the device's ports show, and so claim, in place of one of this
// process's own.

#include "DeviceReport.h"
#include "DeviceWarmUp.h"
#include "EmulatorBehaviour.h"
#include "EmulatorOptions.h"
#include "InterruptGuard.h"
#include "NelUpdate.h"

#include "emulator/EmulatedPortBackend.h"
#include "engine/DeviceDialogue.h"
#include "midi/MidiManager.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
constexpr int idleTimeLimitMs = 5000;

struct EntryOptions
{
    juce::StringArray deviceArguments;
    juce::StringArray nelupdateArguments;
    bool portsVanish = false;
    bool prepareFails = false;
    juce::String checkUnanswered;
    juce::File besideFolder;
    juce::String portId;
};

bool readEntryOptions(const juce::StringArray& arguments, EntryOptions& entry)
{
    const int split = arguments.indexOf("--");
    if (split < 0)
        return false;

    for (int i = 0; i < split; ++i)
    {
        if (arguments[i] == "--ports-vanish")
            entry.portsVanish = true;
        else if (arguments[i] == "--prepare-fails")
            entry.prepareFails = true;
        else if (arguments[i] == "--check-unanswered" && i + 1 < split)
            entry.checkUnanswered = arguments[++i];
        else if (arguments[i] == "--port-id" && i + 1 < split)
            entry.portId = arguments[++i];
        else if (arguments[i] == "--beside" && i + 1 < split)
            entry.besideFolder = juce::File::getCurrentWorkingDirectory().getChildFile(arguments[++i]);
        else
            entry.deviceArguments.add(arguments[i]);
    }
    for (int i = split + 1; i < arguments.size(); ++i)
        entry.nelupdateArguments.add(arguments[i]);

    return true;
}

DeviceBehaviour makeBehaviour(const EntryOptions& entry, const EmulatorOptions& options,
                              const SystemFileLayout& layout)
{
    auto behaviour = makeDeviceBehaviour(options, layout);
    if (entry.prepareFails)
    {
        behaviour.needsPreparation = true;
        behaviour.faults.push_back({DeviceStep::preparation1, 0, -1, FaultKind::noAnswer, -1, {}});
    }
    if (entry.checkUnanswered.isNotEmpty())
    {
        // The check's exchanges are the first of their step the device sees:
        // its one version request, or all of its identity requests.
        const bool identity = entry.checkUnanswered == "identity";
        for (int index = 0; index < (identity ? checkIdentityRequests : 1); ++index)
            behaviour.faults.push_back({identity ? DeviceStep::identity : DeviceStep::version,
                                        index,
                                        -1,
                                        FaultKind::noAnswer,
                                        -1,
                                        {}});
    }
    return behaviour;
}

int runWithDevice(const EntryOptions& entry, const EmulatorOptions& options, const SystemFileLayout& layout)
{
    const auto behaviour = makeBehaviour(entry, options, layout);
    // The check waits 10 ms for the first answer: the device's code runs once before.
    warmUpDeviceCode(behaviour);

    auto device = std::make_shared<EmulatedDevice>(behaviour);
    if (entry.portId.isNotEmpty())
        device->setPortIdentifier(entry.portId);
    std::vector<EmulatedPortBackend::Port> inputs{{"Midi Through Port-0", nullptr},
                                                  {options.portName, device}};
    std::vector<EmulatedPortBackend::Port> outputs{{"Midi Through Port-0", nullptr},
                                                   {options.portName, device}};
    auto backend = std::make_unique<EmulatedPortBackend>(inputs, outputs);
    backend->setPortsVanished(entry.portsVanish);
    setMidiPortBackend(std::move(backend));

    const auto folder =
        entry.besideFolder != juce::File()
            ? entry.besideFolder
            : juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const int exitCode = runNelUpdate(entry.nelupdateArguments, folder);

    MidiManager::getInstance()->closePorts();
    device->waitUntilIdle(idleTimeLimitMs);
    juce::String error;
    if (options.recordPrefix != juce::File() &&
        !writeDeviceReport(*device, layout, options.recordPrefix, error))
        std::fprintf(stderr, "nelupdate-emulated: %s\n", error.toRawUTF8());

    // The device goes while the framework's leak counters still exist.
    setMidiPortBackend(nullptr);
    return exitCode;
}
} // namespace

int main(int argc, char* argv[])
{
    installInterruptGuard();
    const juce::ScopedJuceInitialiser_GUI framework;

    EntryOptions entry;
    EmulatorOptions options;
    juce::String error;
    if (!readEntryOptions(juce::StringArray(argv + 1, argc - 1), entry))
        error = "nelupdate-emulated: no -- before nelupdate's arguments";
    else
        parseEmulatorOptions(entry.deviceArguments, options, error);

    SystemFileLayout layout;
    if (error.isEmpty() && options.systemFile != juce::File())
        readSystemFileLayout(options.systemFile, layout, error);

    if (error.isNotEmpty())
    {
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
        return 100;
    }
    return runWithDevice(entry, options, layout);
}
