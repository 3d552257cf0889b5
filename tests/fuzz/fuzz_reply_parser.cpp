// Feeds arbitrary received messages to the reply parser with every awaited
// code, with and without a write progress destination. The first input bytes
// choose the block's product identifier; the rest is the received message,
// held in a buffer of exactly its length so that any read past it is caught.

#include "engine/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
constexpr size_t identifierBytes = 3;

const uint8_t awaitedCodes[] = {
    identityReplyCode, versionReplyCode, statusReplyCode, writeProgressCode, 0x00, 0x7F};

void checkResult(const ParsedReply& parsed, int length, const char* errorText)
{
    if (parsed.kind == ParsedReply::Kind::body && (parsed.position <= 0 || parsed.position >= length))
        __builtin_trap();
    if (parsed.kind == ParsedReply::Kind::rejected &&
        (std::memchr(errorText, 0, engineTextSize) == nullptr || errorText[0] == '\0'))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < identifierBytes)
        return 0;
    SystemFileInfo info;
    std::memcpy(info.productId, data, identifierBytes);

    const size_t length = size - identifierBytes;
    std::unique_ptr<uint8_t[]> message(new uint8_t[length]);
    if (length > 0)
        std::memcpy(message.get(), data + identifierBytes, length);

    for (uint8_t code : awaitedCodes)
    {
        for (bool withProgress : {false, true})
        {
            char errorText[engineTextSize];
            std::memset(errorText, 'x', sizeof(errorText));
            const auto parsed = parseReply(message.get(), int(length), info, code, errorText, withProgress);
            checkResult(parsed, int(length), errorText);
            if (parsed.kind == ParsedReply::Kind::writeProgress && !withProgress)
                __builtin_trap();
        }
    }
    return 0;
}
