#pragma once

#include <juce_core/juce_core.h>

/** What nelupdate says when the owner does not answer yes. */
constexpr const char* nothingInstalledText = "Nothing was installed.";

/** Asks on standard error "Install WHAT? [y/N] " and reads one answer line
    from standard input: true for an answer that begins with y or Y. One
    device's run and install --all ask alike, each naming what it installs
    where. */
bool askToInstall(const juce::String& what);
