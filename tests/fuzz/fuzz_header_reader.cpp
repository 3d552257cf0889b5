// Walks every block of the input as the update does: read a header, skip its
// data, read the next, until a header fails or the last block is read.

#include "engine/Protocol.h"
#include "engine/SystemFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Fails loudly when a text the reader wrote is not terminated inside its buffer.
void checkTerminated(const char* text, size_t size)
{
    if (std::memchr(text, 0, size) == nullptr)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream(data, size, false);
    for (;;)
    {
        SystemFileInfo info;
        char errorText[engineTextSize];
        std::memset(errorText, 'x', sizeof(errorText));
        const int64_t before = stream.getPosition();
        const bool ok = readSystemFileHeader(stream, info, errorText);
        checkTerminated(info.name, sizeof(info.name));
        checkTerminated(info.block, sizeof(info.block));
        if (!ok)
        {
            checkTerminated(errorText, sizeof(errorText));
            break;
        }
        if (stream.getPosition() != before + systemFileHeaderSize)
            __builtin_trap();

        // The engine builds every request from the header it read.
        uint8_t request[8];
        const int length = buildRequestHeader(request, int(sizeof(request)), info, identityRequestCode);
        if (length <= 0 || length > int(sizeof(request)))
            __builtin_trap();

        const int64_t next = seekFromCurrent(stream, info.dataSize);
        if (info.isLastBlock)
        {
            if (next != int64_t(size))
                __builtin_trap();
            break;
        }
    }
    return 0;
}
