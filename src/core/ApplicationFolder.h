#pragma once

#include <juce_core/juce_core.h>

/** The folder that holds the running executable, where the system file is
    looked for. Computed on the first call and kept in the process's
    context. */
juce::File getApplicationFolder();

/** Makes getApplicationFolder() return the given folder from now on. Tests and
    tools that cannot place a file beside the executable call it before the
    first MainComponent is built; the product never calls it. */
void setApplicationFolder(const juce::File& folder);
