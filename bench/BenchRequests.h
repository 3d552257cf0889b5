#pragma once

#include <cstdint>

/** Size of the buffer every caller gives buildBenchIdentityRequest. */
constexpr int benchRequestCapacity = 16;

/** Builds the identity request for the benchmark device into buffer (of
    benchRequestCapacity bytes); returns its length. Every identity request is answered. */
int buildBenchIdentityRequest(uint8_t* buffer);
