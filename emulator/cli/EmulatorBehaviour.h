#pragma once

#include "EmulatorOptions.h"
#include "SystemFileLayout.h"

#include "emulator/DeviceBehaviour.h"

/** The device the options ask for, made to take the system file of the layout
    (an empty layout keeps the device's own identifiers and knows no blocks). */
DeviceBehaviour makeDeviceBehaviour(const EmulatorOptions& options, const SystemFileLayout& layout);
