/*
 * Copies text byte by byte and puts a four-character escape in place of each control byte, so a
 * line feed becomes \x0A.
 */
#include "core/PrintableText.h"

#include <cstdio>

std::string withControlsEscaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    appendControlsEscaped(escaped, text.data(), text.size());
    return escaped;
}

void appendControlsEscaped(std::string& target, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        // Unsigned, because a UTF-8 byte such as 0xC3 would be negative in a signed char and fail
        // the test below.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != 0x7f)
        {
            target += text[i];
            continue;
        }
        char code[8] = {};
        std::snprintf(code, sizeof(code), "\\x%02X", byte);
        target += code;
    }
}
