#pragma once

#include "SystemFileScan.h"

#include <cstdint>
#include <string>
#include <vector>

/** One finding of a check: where, what, and whether the updater would refuse the file for it. */
struct CheckFinding
{
    /** Counted from 1. */
    int block = 0;
    int64_t offset = 0;
    std::string message;
    bool refuses = true;
};

/** Judges a scanned system file as the updater would install it on a device
    that announces the given packet size: the updater's own whole-file check
    first, then what depends on the device. */
class DeviceFitCheck
{
public:
    /** Any protocol: the number widths are judged only for a protocol given. */
    static constexpr int anyProtocol = -1;

    static std::vector<CheckFinding> run(const SystemFileScan& scan, uint32_t announcedPacketSize,
                                         int protocolCode = anyProtocol);
    static bool refuses(const std::vector<CheckFinding>& findings);
};
