#pragma once

#include <cstdint>

class UpdateProcessor;

// The engine's process-wide state, its work buffers, its way to the device and
// its outputs. The engine runs on one thread at a time.

constexpr int transmitBufferSize = 37888;
constexpr int dataBufferSize = 32768;
constexpr int replyBufferSize = 1024;

struct EngineState
{
    uint8_t* transmitBuffer = nullptr;
    uint8_t* dataBuffer = nullptr;
    uint8_t protocolCode = 0;
    uint8_t deviceFlags = 0;
    uint32_t packetSize = 0;
    bool skipVersionCheck = false;
    UpdateProcessor* outputTarget = nullptr;
    bool preparationDone = false;
};

EngineState& engineState();

bool allocateEngineBuffers();
void releaseEngineBuffers();
void setUpdateOptions(bool skipVersion);
void setOutputTarget(UpdateProcessor* target);

bool sendExclusive(const uint8_t* data, int length);

/** Takes the oldest received message within the time limit; copies at most
    maxLength bytes and returns how many were copied, or 0 on a timeout (a
    MIDI message is never empty). */
int receiveExclusive(uint8_t* buffer, int maxLength, uint32_t timeLimitMs);

/** As receiveExclusive; on a timeout writes "Timeout..." into errorText. */
int receiveReply(uint8_t* buffer, int maxLength, char* errorText, uint32_t timeLimitMs);

/** True when count body bytes from position lie inside the received reply of
    length bytes, before its end of exclusive: a reply too short for a field
    is never read from beyond what arrived. */
bool replyHasBody(const uint8_t* reply, int length, int position, int count);

void PutTextMain1(int column, int row, const char* text);
void PutTextMain2(int column, int row, const char* text);
void textout(const char* text);
void reportProgress(int kind, int value, int range);
