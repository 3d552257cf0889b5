#include "core/PrintableText.h"

#include <cstdio>

std::string withControlsEscaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text)
    {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte != 0x7f)
        {
            escaped += character;
            continue;
        }
        char code[8] = {};
        std::snprintf(code, sizeof(code), "\\x%02X", byte);
        escaped += code;
    }
    return escaped;
}
