#pragma once

#include "engine/DeviceLock.h"
#include "engine/DevicePorts.h"
#include "engine/DeviceQuery.h"
#include "engine/EngineOutputs.h"
#include "engine/SystemFileCheck.h"
#include "engine/SystemFileImage.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

/** What a copy of the updater shows when another copy holds the device. */
constexpr const char* deviceInUseText = "Another copy of the updater is using the device.";

/** The start-up check's verdict, as the user is told it. */
enum class CheckVerdict
{
    updateOffered,
    alreadyInstalled,
    noDevicePort,       // E01
    deviceInUse,        // another copy of the updater holds the device's ports: nothing was sent
    portOpenFailed,     // E02
    noSystemFile,       // E03
    fileAnalysisFailed, // E04
    identityFailed,     // E05: no usable identity answer, or another product
    versionFailed,      // E06
    preparationFailed   // E07
};

/** All that the start-up check found, step by step; later fields stay at
    their defaults when an earlier step failed. */
struct DeviceCheckOutcome
{
    CheckVerdict verdict = CheckVerdict::noDevicePort;

    /** The port names in device-number order. The outputs are listed only
        once an input of the device was found. */
    juce::StringArray inputNames;
    juce::StringArray outputNames;
    /** The backend's identifiers of the same ports, in the same order: an
        update opens the ports the check chose by these, never by number. */
    juce::StringArray inputIdentifiers;
    juce::StringArray outputIdentifiers;
    ChosenPort input;
    ChosenPort output;

    /** The claim on the chosen ports, once taken. The process's context keeps it
        too, so that it lasts as long as the context (the product's: until the
        process ends), whatever becomes of the outcome. */
    std::shared_ptr<const DeviceLock> deviceLock;

    juce::File systemFile; // the file chosen, even when its analysis failed
    /** The other system files of the folder searched, as its search passed
        them by (see SystemFileSearch); none when a single file was given. */
    juce::Array<juce::File> systemFilesPassedBy;
    // The bytes of the file as the check read and judged them: what an update
    // installs, whatever becomes of the file afterwards.
    std::shared_ptr<const SystemFileImage> systemImage;
    /** Why the file was refused (E04), as nlbtool check says it: the first
        finding with its block and offset, or why it could not be read. The
        window shows E04 alone; nelupdate and the log give this too. */
    juce::String fileRefusal;
    /** Every block of the file, once the file was accepted, in the order an
        update sends them, each with where it starts in the file. */
    std::vector<CheckedBlock> blocks;
    juce::String targetName; // the file's device name, once the file was analysed
    uint8_t fileMajor = 0;
    uint8_t fileMinor = 0;
    QueryResult query = QueryResult::noIdentity;
    DeviceVersion deviceVersion; // whenever the device's version answer was accepted

    bool isUpdateOffered() const { return verdict == CheckVerdict::updateOffered; }

    /** True when the device's and the file's versions are worth showing: the
        device answered as the file's product, whatever the comparison. */
    bool hasVersions() const
    {
        return verdict == CheckVerdict::updateOffered || verdict == CheckVerdict::alreadyInstalled;
    }
};

/** The start-up check: chooses the device's ports from the port backend by
    name (those whose names contain portText), claims them for this process (a
    second copy of the updater opens nothing and sends nothing), opens them
    through MidiManager (they stay open), finds the system file (the first
    "*.nlb" of the folder in name order, letter case aside, or the one file
    given), checks it whole and asks the device. Trace lines go to outputs,
    the chosen file's among them. With a deviceKey, the ports are that listed
    device's (see listDevices), and none when no device has the key. */
DeviceCheckOutcome runDeviceCheck(const juce::File& folderOrFile, EngineOutputs& outputs,
                                  const juce::String& portText = devicePortName,
                                  const juce::String& deviceKey = {});

/** A claim on an input and an output, as this process holds it. */
struct HeldClaim
{
    DeviceClaim::Status status = DeviceClaim::Status::failed;
    std::shared_ptr<const DeviceLock> lock; // null unless taken
    juce::String failure;                   // the system's words when it failed
};

/** Claims the ports of these identifiers for this process, as the check
    claims the ports it chose: a claim this process already holds on the same
    ports is used again, a new one lasts as long as the process's context.
    Ports another copy holds are never claimed (heldElsewhere). */
HeldClaim claimDevicePorts(const juce::String& inputIdentifier, const juce::String& outputIdentifier);

/** What the search for the system file found: the file it took and the
    others it passed by, in the order it looked at them. In a folder that is
    every "*.nlb" in name order, letter case aside; the first regular file is
    taken (see runDeviceCheck). A single file given is taken when it is a
    regular file, and nothing is passed by. */
struct SystemFileSearch
{
    juce::File taken; // none when no file could be
    juce::Array<juce::File> passedBy;
};

/** The search the check makes; what it passes by for a reason of its own (not
    a regular file, another system's record of a copy) is traced. */
SystemFileSearch searchSystemFile(const juce::File& folderOrFile, EngineOutputs& outputs);

/** What became of opening the ports a check chose, for an update. */
enum class CheckedPortsOpen
{
    opened,
    gone,  // a port of that identifier is no longer listed: nothing was opened
    failed // listed, but the system did not open it
};

/** Opens, for an update, the input and output that the check listed at these
    positions of its lists: found again by their identifiers wherever the port
    list now puts them, so that a list changed since the check (a device
    plugged in, out and in again) never leads to another port. What is gone is
    traced. */
CheckedPortsOpen openCheckedPorts(const DeviceCheckOutcome& outcome, int inputChoice, int outputChoice,
                                  EngineOutputs& outputs);

/** The text the user is shown for a verdict: its E-code, "This version is
    already installed.", or nothing when an update is offered. */
const char* getCheckVerdictText(CheckVerdict verdict);

/** The verdict's short name, as scripts read it: "updateOffered",
    "alreadyInstalled", "deviceInUse", or its E-code ("E01" to "E07"). */
const char* getCheckVerdictName(CheckVerdict verdict);
