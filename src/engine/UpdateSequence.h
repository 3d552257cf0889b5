#pragma once

#include <juce_core/juce_core.h>

/** Installs every block of the system file. 1: installed; 2: stopped while the
    run's very first packet was being transferred; 0: any other stop. */
int runUpdate(const juce::File& file);
