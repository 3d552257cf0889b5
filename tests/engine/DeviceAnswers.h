#pragma once

#include "emulator/EmulatedDevice.h"

#include <cstdint>
#include <string>
#include <vector>

// What the emulated device's record tells of the dialogue, for tests that
// run the engine while the device sends traffic of its own.

/** How many lines of the trace begin with start. */
int countTraceLines(const std::string& trace, const std::string& start);

/** The device's answers in the order they went out to a listening port: its
    own exclusive messages, with any real-time bytes they carried inside taken
    out (the input port hands those over apart). */
std::vector<SentMessage> answersOf(const EmulatedDevice& device);

/** How many one-byte messages of this value the device sent to a listening
    port before the given time (timing clock, active sensing). */
int countSentBefore(const EmulatedDevice& device, uint8_t byte, double timeMs);

/** The requests of the device's record, each identity request that was asked
    again left out (of identity requests in a row, the last stays). A loaded
    machine can hold an answer past the identity exchange's 10 ms, and the
    engine then asks again, as the protocol lets it: a test that counts the
    dialogue counts such a request once. */
std::vector<ReceivedMessage> requestsAskedOnce(const std::vector<ReceivedMessage>& received);

/** Whether request i is an identity request that went unanswered within its
    limit and was asked again: another identity request follows it. */
bool isIdentityAskedAgain(const std::vector<ReceivedMessage>& received, size_t i);

/** The trace without the lines an identity request asked again leaves: its
    timeout, the request, and the late answer taken, dropped or passed by. */
std::string withoutIdentityAskedAgain(const std::string& trace);

/** The steps of those requests, in order. */
std::vector<DeviceStep> stepsOf(const std::vector<ReceivedMessage>& received);

/** Every message the device received was well formed and in order, and was
    answered by its own reply: the first answer after it is the one its step
    asks for (identity, version or status 0), and the engine sent its next
    message only once that answer had gone out. An engine that took a copy or
    a late reply for the next request's answer goes on before the device has
    answered that request. An identity request asked again on silence may go
    out before the late answer to the one before it; that late answer then
    comes before a later request's own. Waits first for the answers still
    going out. */
void expectEachRequestAnsweredByItsOwnReply(const EmulatedDevice& device);
