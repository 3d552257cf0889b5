#pragma once

#include "emulator/DeviceBehaviour.h"

/** Runs the device's code for an identity and a version exchange once, on a
    scratch device of the same behaviour, before the real one serves.

    Under a software-emulated processor, code that runs for the first time is
    translated first and runs many times slower than later; the tool waits only
    10 ms for the first identity answer. True when both answers came. */
bool warmUpDeviceCode(const DeviceBehaviour& behaviour);
