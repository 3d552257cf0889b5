#pragma once

#include <cstdint>

/** fsync calls this test program has made: it brings an fsync of its own,
    which every caller in the process reaches before the real one runs. */
uint64_t getFsyncCount();
