#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

/** Writes the devices of the ports that match portText with their keys, and the MIDI inputs and outputs with
   their device numbers, marking with
    "*" the ones the start-up check would choose for portText, as text or as
    one JSON object ("event": "ports"). */
void writePortListing(std::FILE* stream, const juce::String& portText, bool json);
