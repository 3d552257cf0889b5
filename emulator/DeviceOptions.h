#pragma once

#include "emulator/DeviceBehaviour.h"

#include <CLI/CLI.hpp>
#include <juce_core/juce_core.h>

#include <string>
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
    /** The status of the refusal: 1 to 63 a listed error, 64 to 127 one with the device's own text. */
    int failStatus = 8;
    /** The device's own text of an extended refusal status (printable ASCII, sent byte for byte). */
    std::string failText;
    int replyDelayMs = 0;

    // What a running instrument sends besides its answers.

    /** Tempo of the timing clock the device sends, in beats a minute; 0: none. */
    int timingClockBpm = 0;
    bool activeSensing = false;
    /** Steps, each STEP or STEP:N (see getStepChoiceHelp), whose answer carries a
        timing-clock byte inside. */
    std::vector<std::string> realTimeInReply;
    /** Steps whose answer a note (on, then off) goes just before. */
    std::vector<std::string> noteAt;
    /** Steps whose answer a controller change goes just before. */
    std::vector<std::string> controllerAt;
    /** Steps whose answer comes late: lateReplyMs after the message, past the tool's limit. */
    std::vector<std::string> lateReply;
    int lateReplyMs = Fault::lateReplyMs;
    /** Steps whose answer goes out twice. */
    std::vector<std::string> replyTwice;

    // Once the update it serves has ended (its last packet acknowledged).
    /** It keeps reporting the version it had, as though its writing failed unseen. */
    bool keepsOldVersion = false;
    /** Its ports go for this many milliseconds and come back as new ports; -1: it stays. */
    int restartAfterUpdateMs = -1;
    /** It answers nothing. */
    bool silentAfterUpdate = false;
};

/** Adds the device's options to a program's command line, each writing into
    options; their help shows the defaults options holds now. The program adds
    its own options beside them. With --fail-at packet and no --fail-packet
    the first packet is refused. */
void addDeviceOptions(CLI::App& app, DeviceOptions& options);

/** A version written M.mm, each part from 0 to 127. */
bool parseOptionVersion(const juce::String& text, SoftwareVersion& version);

/** Checks that an option's value is a version written M.mm. */
CLI::Validator versionValidator();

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
    say, and adds the write progress reports, reply delays, refusal and traffic
    they ask for. The program sets the device's identifiers, blocks and versions. */
void applyDeviceOptions(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour);
