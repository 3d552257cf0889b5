#pragma once

#include <cstdint>

// How long the updater waits for each of the device's answers, and the pauses
// it leaves the device between messages. Every wait of the dialogue is one of
// these; the tests and benchmarks that measure a wait take it from here.

/** The start-up check gives the device 10 ms to say who it is (asked again
    on silence), then 5 s for its version. */
constexpr uint32_t checkIdentityLimitMs = 10;
constexpr uint32_t checkVersionLimitMs = 5000;

/** Each block of an update gives either answer 300 ms. */
constexpr uint32_t updateIdentityLimitMs = 300;
constexpr uint32_t updateVersionLimitMs = 300;

/** Each step of the one-time preparation waits this long for its answer. */
constexpr uint32_t preparationLimitMs = 2000;

/** A block's start request, and each packet, wait this long for their acknowledgement. */
constexpr uint32_t startLimitMs = 5000;
constexpr uint32_t acknowledgementLimitMs = 5000;

/** The pauses after a block's acknowledged start and after each acknowledged
    packet, before the next message: the device writes in between. */
constexpr int afterStartPauseMs = 20;
constexpr int afterPacketPauseMs = 2;

/** After an update, how long the device may take to answer again: it may
    restart into its new software, its ports going and coming back. */
constexpr uint32_t deviceReturnLimitMs = 30000;

/** Ports that were asked after an update and did not answer stay closed this
    long before they are asked again (other ports of the device's name are
    asked at once): a USB unit that restarts, or is unplugged, lets go of its
    old ports only once no program holds them open. */
constexpr uint32_t askSilentPortsAgainMs = 2000;
