#pragma once

#include <string>

/** The text with every control character (below 0x20, and 0x7F) written as
    \xNN, so that a name holding a line break or an escape sequence cannot
    make a line of its own in a trace or a log, nor change what a terminal
    shows of it. Other bytes, UTF-8 among them, stay as they are. */
std::string withControlsEscaped(const std::string& text);

/** The same, appended to what is already there: no text of its own. */
void appendControlsEscaped(std::string& target, const char* text, size_t length);
