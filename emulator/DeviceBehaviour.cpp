/*
 * Turns a dialogue step into fixed text for records and test output. The strings are literals, so
 * callers may keep the pointer.
 */
#include "emulator/DeviceBehaviour.h"

const char* getDeviceStepName(DeviceStep step)
{
    switch (step)
    {
    case DeviceStep::identity:
        return "identity";
    case DeviceStep::version:
        return "version";
    case DeviceStep::start:
        return "start";
    case DeviceStep::data:
        return "data";
    case DeviceStep::preparation1:
        return "preparation 1";
    case DeviceStep::preparation2:
        return "preparation 2";
    case DeviceStep::preparation3:
        return "preparation 3";
    case DeviceStep::preparation4:
        return "preparation 4";
    // Leaves the switch for the final return, which also catches a value outside the enumerators.
    case DeviceStep::other:
        break;
    }
    return "other";
}
