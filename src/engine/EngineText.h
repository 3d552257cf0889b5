#pragma once

#include <cstdio>

/** Size of every text buffer the engine writes a message into (255
    characters and a terminator): the callers' buffers are all this size. */
constexpr int engineTextSize = 256;

/** Copies text into a buffer of engineTextSize characters, cut short if need be. */
inline void writeEngineText(char* destination, const char* text)
{
    std::snprintf(destination, engineTextSize, "%s", text);
}
