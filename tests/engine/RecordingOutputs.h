#pragma once

#include <string>
#include <vector>

/** One call of the engine's outputs on its target, as the sequence made it. */
struct OutputEvent
{
    enum Kind
    {
        range,
        progress,
        mainText,
        messageText
    };

    Kind kind = progress;
    int value = 0;
    std::string text;

    bool operator==(const OutputEvent& other) const
    {
        return kind == other.kind && value == other.value && text == other.text;
    }
};

OutputEvent rangeEvent(int value);
OutputEvent progressEvent(int value);
OutputEvent mainEvent(const std::string& text);
OutputEvent messageEvent(const std::string& text);

/** Every output call made on the recording target since the last take, in order. */
std::vector<OutputEvent> takeOutputEvents();

std::ostream& operator<<(std::ostream& stream, const OutputEvent& event);
