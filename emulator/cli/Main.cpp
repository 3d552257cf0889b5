// nel-device-emulator: the emulated device on virtual MIDI ports of this
// system, so that the real product finds it by its port name, or on existing
// ports (a USB gadget's end of the cable) that carry the device's name elsewhere.

#include "AttachedPortBridge.h"
#include "DeviceReport.h"
#include "DeviceState.h"
#include "DeviceWarmUp.h"
#include "EmulatorBehaviour.h"
#include "EmulatorOptions.h"
#include "SequencerPresence.h"
#include "ToolCommandLine.h"
#include "VirtualPortBridge.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>

namespace
{
constexpr int stopPollMs = 20;
constexpr int drainTimeLimitMs = 1000;
// Never the device's name: no updater takes it for the device.
constexpr const char* restartingPortName = "NEL emulator (restarting)";
// How often attached ports are looked for: a replug is seen within this.
constexpr int watchIntervalMs = 50;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

void printTurnarounds(const EmulatedDevice& device)
{
    for (auto step : {DeviceStep::identity, DeviceStep::version, DeviceStep::start, DeviceStep::data})
    {
        const auto longest = getLongestTurnaroundMs(device, step);
        if (longest >= 0.0)
            std::printf("longest turnaround: %s %.2f ms\n", getDeviceStepName(step), longest);
    }
}

void printLine(const juce::String& line)
{
    std::printf("%s\n", line.toRawUTF8());
    std::fflush(stdout);
}

/** Whether the device's restart after its update began (away) or ended since
    the last look: a line for each, which a harness that restarts the cable
    (a USB gadget unbound and bound again) acts on. */
bool followRestart(const EmulatedDevice& device, bool& away)
{
    if (device.isRestarting() == away)
        return false;

    away = !away;
    printLine(away ? "restarting: the device's ports go" : "restarted: the device is back");
    return true;
}

void goAway(VirtualPortBridge& bridge, std::unique_ptr<juce::MidiOutput>& clientKeeper)
{
    clientKeeper = juce::MidiOutput::createNewDevice(restartingPortName);
    bridge.close();
}

void comeBack(VirtualPortBridge& bridge, std::unique_ptr<juce::MidiOutput>& clientKeeper,
              const juce::String& portName)
{
    if (!bridge.open(portName))
        printLine("restarted: the ports could not be made again");
    clientKeeper.reset();
}

// Virtual ports of the device's own name, there until the stop signal; while
// the device restarts after its update they are removed, then made anew.
int serveOnVirtualPorts(EmulatedDevice& device, const EmulatorOptions& options)
{
    VirtualPortBridge bridge(device);
    if (!bridge.open(options.portName))
    {
        std::fprintf(stderr, "nel-device-emulator: this system offers no virtual MIDI ports\n");
        return 3;
    }
    printLine("ready: ports \"" + options.portName + "\"");
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    bool away = false;
    // While the device's ports are gone, a port of another name keeps this
    // program's sequencer client: the ports come back at their old addresses,
    // which a program that lists the ports once (Wine's MIDI driver) still reaches.
    std::unique_ptr<juce::MidiOutput> clientKeeper;
    while (stopRequested == 0)
    {
        if (followRestart(device, away))
        {
            if (away)
                goAway(bridge, clientKeeper);
            else
                comeBack(bridge, clientKeeper, options.portName);
        }
        juce::Thread::sleep(stopPollMs);
    }
    bridge.close();
    return 0;
}

// Existing ports, followed as they go and come until the stop signal; "ready"
// once they were first taken, a line for every change.
int serveOnAttachedPorts(EmulatedDevice& device, const EmulatorOptions& options)
{
    if (!systemHasSequencer())
    {
        std::fprintf(stderr, "nel-device-emulator: this system offers no MIDI ports to attach to\n");
        return 3;
    }
    AttachedPortBridge bridge(device, options.attachText);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    bool announced = false;
    bool away = false;
    while (stopRequested == 0)
    {
        followRestart(device, away);
        const auto change = bridge.watch();
        if (change == AttachedPortBridge::Change::attached)
            std::printf("%sattached: %s\n", announced ? "" : "ready: ports ", bridge.describe().toRawUTF8());
        else if (change == AttachedPortBridge::Change::detached)
            std::printf("detached: the ports have gone\n");
        announced = announced || change == AttachedPortBridge::Change::attached;
        std::fflush(stdout);
        juce::Thread::sleep(watchIntervalMs);
    }
    bridge.detach();
    return 0;
}

int serve(const EmulatorOptions& options, const SystemFileLayout& layout)
{
    auto behaviour = makeDeviceBehaviour(options, layout);
    juce::String error;
    if (options.stateFile != juce::File() && !readDeviceState(options.stateFile, behaviour, error))
    {
        std::fprintf(stderr, "nel-device-emulator: %s\n", error.toRawUTF8());
        return commandLineUsageExit;
    }
    if (!warmUpDeviceCode(behaviour))
        std::printf("warm-up: the scratch device did not answer\n");

    EmulatedDevice device(behaviour);
    const int served = options.attachText.isNotEmpty() ? serveOnAttachedPorts(device, options)
                                                       : serveOnVirtualPorts(device, options);
    if (served != 0)
        return served;
    device.waitUntilIdle(drainTimeLimitMs);

    std::printf("received %d message(s), sent %d\n", (int)device.getReceived().size(),
                (int)device.getSent().size());
    printTurnarounds(device);
    for (const auto& problem : device.getProblems())
        std::printf("problem: %s\n", problem.toRawUTF8());

    if (options.stateFile != juce::File() && hasTakenUpdate(device, behaviour) &&
        !writeDeviceState(device, options.stateFile, error))
    {
        std::fprintf(stderr, "nel-device-emulator: %s\n", error.toRawUTF8());
        return 1;
    }
    if (options.recordPrefix != juce::File() &&
        !writeDeviceReport(device, layout, options.recordPrefix, error))
    {
        std::fprintf(stderr, "nel-device-emulator: %s\n", error.toRawUTF8());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    EmulatorOptions options;
    juce::String error;
    if (!parseEmulatorOptions(getProgramArguments(argc, argv), options, error))
    {
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
        return commandLineUsageExit;
    }
    if (options.textToShow.isNotEmpty())
    {
        std::printf("%s", options.textToShow.toRawUTF8());
        return 0;
    }

    SystemFileLayout layout;
    if (options.systemFile != juce::File() && !readSystemFileLayout(options.systemFile, layout, error))
    {
        std::fprintf(stderr, "nel-device-emulator: %s\n", error.toRawUTF8());
        return commandLineUsageExit;
    }
    return serve(options, layout);
}
