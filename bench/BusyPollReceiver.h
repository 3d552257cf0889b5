#pragma once

#include <cstdint>

/** The reference receive loop: asks MidiManager's queue for a message again
    and again, without any pause, until one comes or the time limit has passed.
    It exists to show what such a wait costs; the engine waits, it does not poll. */
int receiveBusyPolling(uint8_t* buffer, int maxLength, uint32_t timeLimitMs);
