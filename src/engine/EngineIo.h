#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EngineOutputs;

// The engine's way to the device and to its outputs, for one device check or
// one update at a time.

constexpr int transmitBufferSize = 37888;
constexpr int dataBufferSize = 32768;
constexpr int replyBufferSize = 1024;

/** The error text of a reply that did not come within its limit. */
constexpr const char* replyTimeoutText = "Timeout...";

/** One device check's or one update's link to the device: its buffers last
    for as long as the object, and every output goes to the outputs it was
    given. What the device says of itself is the dialogue's result, not kept here. */
class EngineIo
{
public:
    explicit EngineIo(EngineOutputs& outputs);

    /** Sends a request. Messages still queued from before it are dropped
        first, each with a "[Receive] STALE" trace line: only what arrives
        after a request can answer it. */
    bool sendExclusive(const uint8_t* data, int length);

    /** Takes the oldest received exclusive message within the time limit,
        counted from the call; every other message met on the way is passed by
        with a "[Receive] PASSED" trace line. Copies at most maxLength bytes
        and returns how many were copied, or 0 on a timeout (an exclusive
        message is never empty). */
    int receiveExclusive(uint8_t* buffer, int maxLength, uint32_t timeLimitMs);

    /** The oldest exclusive message that has arrived by now, without waiting
        and without a timeout's trace line; 0 when none has. What is not
        exclusive is passed by as receiveExclusive does. */
    int takeWaitingExclusive(uint8_t* buffer, int maxLength);

    /** As receiveExclusive; on a timeout writes "Timeout..." into errorText. */
    int receiveReply(uint8_t* buffer, int maxLength, char* errorText, uint32_t timeLimitMs);

    /** Lets the outputs pass on what they gathered: before every wait. */
    void passOnChanges();

    /** Trace lines; the second and textout also set the main and the message text. */
    void PutTextMain1(int column, int row, const char* text);
    void PutTextMain2(int column, int row, const char* text);
    void textout(const char* text);

    /** A trace line of its own, that no text on the window follows. */
    void writeTrace(const std::string& line);

    /** The device refused the run's first packet with these words: traced,
        and handed to the outputs before the message text replaces them. */
    void reportFirstPacketRefusal(const char* words);

    /** After an update: a block's version as the device reported it, and
        the seconds waited so far for the device to answer again. */
    void reportVerifiedVersion(const std::string& block, const std::string& version);
    void reportVerifyingSeconds(int seconds);

    /** The progress bar's range and its position, in bytes of the file. */
    void reportProgressRange(int range);
    void reportProgressValue(int value);

    std::vector<uint8_t> transmitBuffer;
    std::vector<uint8_t> dataBuffer;
    std::vector<uint8_t> replyBuffer;

private:
    void dropQueuedMessages();
    void traceDroppedMessages();
    int takeArrivedExclusive(uint8_t* buffer, int maxLength, uint32_t deadline);

    EngineOutputs& outputs;
};
