#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The messages a JUCE MIDI input hands its callback for bytes that came down
    the cable as one message. JUCE's input gathers an exclusive message byte by
    byte; a timing clock or another system real-time byte (0xF8, 0xFA to 0xFF)
    that arrives inside it goes to the callback at once, as a message of its
    own, and the exclusive message continues, so it arrives whole after them.
    Anything else comes out as it went in. */
std::vector<juce::MidiMessage> splitAsMidiInputDelivers(const juce::MidiMessage& message);
