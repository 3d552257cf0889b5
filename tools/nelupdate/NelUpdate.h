#pragma once

#include "RackInstall.h"

#include <juce_core/juce_core.h>

/** nelupdate's whole run after the program name, on the process-wide port
    backend: reads the command line, runs the window's start-up check and,
    for install, the window's update sequence. Without a FILE the system file
    is the first "*.nlb" of programFolder; install --all starts its children
    as launch says. Returns the exit code. Needs installInterruptGuard()
    first and JUCE's message manager alive. */
int runNelUpdate(const juce::StringArray& arguments, const juce::File& programFolder,
                 const ChildLaunch& launch = {});
