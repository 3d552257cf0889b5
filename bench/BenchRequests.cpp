/*
 * Addresses the engine's identity request to the same product and member ids that
 * benchDeviceBehaviour gives the emulated device.
 */
#include "BenchRequests.h"

#include "BenchSystemFile.h"
#include "engine/Protocol.h"

int buildBenchIdentityRequest(uint8_t* buffer)
{
    SystemFileInfo info;
    for (int i = 0; i < 3; ++i)
        info.productId[i] = benchProductId[i];
    info.memberId = benchMemberId;
    return buildIdentityRequest(buffer, benchRequestCapacity, info);
}
