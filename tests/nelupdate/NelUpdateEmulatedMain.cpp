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
// process's own. --rack N: N devices alike, keys "emu1" to "emuN", whose ports
// show the identifiers ID-1 to ID-N (ID: --port-id, else one of this run's
// own); each writes its record as PATH-emuK, once it received anything; the
// children of install --all get the same options and so the same rack.
// --faulty K: only device K takes the fault options (--fail-at...) and
// those of what it does after the update (--keeps-old-version...).
// --state PATH (a device option): the versions the device runs kept in PATH
// from one run to the next, PATH-emuK for device K of a rack.

#include "DeviceReport.h"
#include "DeviceState.h"
#include "DeviceWarmUp.h"
#include "EmulatorBehaviour.h"
#include "EmulatorOptions.h"
#include "InterruptGuard.h"
#include "NelUpdate.h"
#include "ToolCommandLine.h"

#include "emulator/EmulatedPortBackend.h"
#include "engine/DeviceDialogue.h"
#include "engine/ProgramSetup.h"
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
    int rackSize = 0;
    int faultyDevice = 0;
    /** The options before "--", as a child of install --all gets them. */
    juce::StringArray optionsBefore;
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
        else if (arguments[i] == "--rack" && i + 1 < split)
            entry.rackSize = arguments[++i].getIntValue();
        else if (arguments[i] == "--faulty" && i + 1 < split)
            entry.faultyDevice = arguments[++i].getIntValue();
        else if (arguments[i] == "--beside" && i + 1 < split)
            entry.besideFolder = juce::File::getCurrentWorkingDirectory().getChildFile(arguments[++i]);
        else
            entry.deviceArguments.add(arguments[i]);
    }
    for (int i = split + 1; i < arguments.size(); ++i)
        entry.nelupdateArguments.add(arguments[i]);

    for (int i = 0; i < split; ++i)
        entry.optionsBefore.add(arguments[i]);
    if (entry.rackSize > 0 && entry.portId.isEmpty())
    {
        // Every child of the rack must see the same identifiers.
        entry.portId = "emulated-rack-" + juce::Uuid().toString();
        entry.optionsBefore.addArray({"--port-id", entry.portId});
    }
    entry.optionsBefore.add("--");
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

using Devices = std::vector<std::shared_ptr<EmulatedDevice>>;

// Each device of the rack as it starts: the faults only on the faulty one, the
// versions its state file keeps.
bool makeBehaviours(const EntryOptions& entry, const DeviceBehaviour& behaviour, const juce::File& stateFile,
                    std::vector<DeviceBehaviour>& behaviours, juce::String& error)
{
    const int count = juce::jmax(1, entry.rackSize);
    for (int i = 1; i <= count; ++i)
    {
        auto own = behaviour;
        if (entry.faultyDevice > 0 && entry.faultyDevice != i)
        {
            own.faults.clear();
            own.keepsOldVersion = false;
            own.restartAfterUpdateMs = -1;
            own.silentAfterUpdate = false;
        }
        if (stateFile != juce::File() &&
            !readDeviceState(getDeviceStateFile(stateFile, entry.rackSize, i), own, error))
            return false;
        behaviours.push_back(own);
    }
    return true;
}

// One device, or a rack of devices alike, behind silent ports as a machine has them.
Devices makeDevices(const EntryOptions& entry, const std::vector<DeviceBehaviour>& behaviours,
                    const juce::String& portName, std::unique_ptr<MidiPortBackend>& portsMade)
{
    Devices devices;
    std::vector<EmulatedPortBackend::Port> ports{{"Midi Through Port-0", nullptr}};
    for (int i = 1; i <= (int)behaviours.size(); ++i)
    {
        devices.push_back(std::make_shared<EmulatedDevice>(behaviours[(size_t)i - 1]));
        const bool rack = entry.rackSize > 0;
        if (entry.portId.isNotEmpty())
            devices.back()->setPortIdentifier(rack ? entry.portId + "-" + juce::String(i) : entry.portId);
        ports.push_back({portName, devices.back(), rack ? "emu" + juce::String(i) : juce::String()});
    }
    auto backend = std::make_unique<EmulatedPortBackend>(ports, ports);
    backend->setPortsVanished(entry.portsVanish);
    portsMade = std::move(backend);
    return devices;
}

void writeReports(const EntryOptions& entry, const Devices& devices, const EmulatorOptions& options,
                  const SystemFileLayout& layout)
{
    if (options.recordPrefix == juce::File())
        return;

    for (size_t i = 0; i < devices.size(); ++i)
    {
        const bool rack = entry.rackSize > 0;
        // A rack's process talks to one device; the others have nothing to tell.
        if (rack && devices[i]->getReceived().empty())
            continue;

        const auto prefix = rack ? options.recordPrefix.getSiblingFile(options.recordPrefix.getFileName() +
                                                                       "-emu" + juce::String((int)i + 1))
                                 : options.recordPrefix;
        juce::String error;
        if (!writeDeviceReport(*devices[i], layout, prefix, error))
            std::fprintf(stderr, "nelupdate-emulated: %s\n", error.toRawUTF8());
    }
}

// Each device that took an update keeps its versions for the next run; the
// others' files stay as they are, which another process of the rack may write.
void writeStates(const EntryOptions& entry, const Devices& devices,
                 const std::vector<DeviceBehaviour>& behaviours, const juce::File& stateFile)
{
    for (size_t i = 0; i < devices.size(); ++i)
    {
        juce::String error;
        if (stateFile != juce::File() && hasTakenUpdate(*devices[i], behaviours[i]) &&
            !writeDeviceState(*devices[i], getDeviceStateFile(stateFile, entry.rackSize, (int)i + 1), error))
            std::fprintf(stderr, "nelupdate-emulated: %s\n", error.toRawUTF8());
    }
}

int runWithDevice(const EntryOptions& entry, const EmulatorOptions& options, const SystemFileLayout& layout)
{
    const auto behaviour = makeBehaviour(entry, options, layout);
    std::vector<DeviceBehaviour> behaviours;
    juce::String error;
    if (!makeBehaviours(entry, behaviour, options.stateFile, behaviours, error))
    {
        std::fprintf(stderr, "nelupdate-emulated: %s\n", error.toRawUTF8());
        return 100;
    }
    // The check waits 10 ms for the first answer: the device's code runs once before.
    warmUpDeviceCode(behaviour);
    std::unique_ptr<MidiPortBackend> ports;
    const auto devices = makeDevices(entry, behaviours, options.portName, ports);
    // nelupdate's own set-up, with the emulated ports in the system's place.
    const ProgramSetup setup(std::move(ports));

    const auto folder =
        entry.besideFolder != juce::File()
            ? entry.besideFolder
            : juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const int exitCode = runNelUpdate(entry.nelupdateArguments, folder, {{}, entry.optionsBefore});

    MidiManager::getInstance()->closePorts();
    for (const auto& device : devices)
        device->waitUntilIdle(idleTimeLimitMs);
    writeReports(entry, devices, options, layout);
    writeStates(entry, devices, behaviours, options.stateFile);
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
    if (!readEntryOptions(getProgramArguments(argc, argv), entry))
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
