#pragma once

#include "emulator/DeviceBehaviour.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The emulated device's knobs as a command line gives them. The demo and
    nel-device-emulator take these options with the same names and ranges. */
struct DeviceOptions
{
    /** The version the device runs for every block of the file. */
    SoftwareVersion installed{1, 0};
    int protocol = 0;
    int packetSize = 256;
    bool deferredWriting = false;
    /** identity, version, start or packet; empty: the device refuses nothing. */
    juce::String failStep;
    /** With --fail-at packet: which packet of the update, counted from 0. */
    int failPacket = -1;
    int replyDelayMs = 0;
};

/** How a program reads its own options beside the device's: a flag, or an
    option with the value after it. Each returns true when it took the option
    (and the value was right); either may be left empty. */
struct OwnOptionReaders
{
    std::function<bool(const juce::String& option)> flag;
    std::function<bool(const juce::String& option, const juce::String& value)> value;
};

/** Reads the arguments after the program name: the device's options, and the
    program's own through its readers. False, with the reason in error, for an
    unknown option, a missing value or a value out of range. With --fail-at
    packet and no --fail-packet the first packet is refused. */
bool parseDeviceCommandLine(const juce::StringArray& arguments, DeviceOptions& options,
                            const OwnOptionReaders& own, juce::String& error);

/** A whole decimal number from low to high, for a program's own options too. */
bool parseOptionNumber(const juce::String& text, int low, int high, int& value);

/** A version written M.mm, each part from 0 to 127. */
bool parseOptionVersion(const juce::String& text, SoftwareVersion& version);

/** The device options' lines for a program's --help, with the defaults it uses. */
juce::String getDeviceOptionsUsage(const DeviceOptions& defaults);

/** What the device options need to know of the update the device is made for,
    which each program knows in its own way, and how its device reports writing. */
struct ServedUpdate
{
    /** Identity requests the update makes: one per block of the file. */
    int identityRequests = 0;
    /** Data packets of each block the update installs, in the order it sends them. */
    std::vector<int> packetsPerBlock;
    /** Under deferred writing: reports after each installed block, and their spacing. */
    uint16_t writeReportsPerBlock = 0;
    int writeReportIntervalMs = 0;
};

/** Sets the device's protocol, packet size and deferred writing as the options
    say, and adds the write progress reports, reply delays and refusal they ask
    for. The program sets the device's identifiers, blocks and versions. */
void applyDeviceOptions(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour);
