#pragma once

#include <cstdint>

/** Builds the identity request for the benchmark device into buffer (at
    least 16 bytes); returns its length. Every identity request is answered. */
int buildBenchIdentityRequest(uint8_t* buffer);
