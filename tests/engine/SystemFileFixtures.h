#pragma once

#include "engine/SystemFileCheck.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

/** A small system file that shows one thing the whole-file check must judge:
    three blocks of 1024 bytes for the emulated device's default identity,
    with at most one thing changed, mostly in a block after the first, where
    a check of the first header alone would not look. */
struct SystemFileFixture
{
    const char* name;
    std::vector<uint8_t> bytes;
    /** The fault the check must find, and in which block; none: accepted. */
    std::optional<SystemFileFault> fault;
    int block = 0;
};

std::ostream& operator<<(std::ostream& stream, const SystemFileFixture& fixture);

/** Every fixture, accepted and refused. */
std::vector<SystemFileFixture> systemFileFixtures();

/** Only the ones the check refuses. */
std::vector<SystemFileFixture> refusedSystemFileFixtures();
