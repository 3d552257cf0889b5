#pragma once

#include "NelUpdateCommandLine.h"

#include <juce_core/juce_core.h>

/** How nelupdate starts a child of its own: the executable (empty: this
    process's own) and the arguments that come before nelupdate's. */
struct ChildLaunch
{
    juce::File executable;
    juce::StringArray argumentsBefore;
};

/** install --all: one child process of nelupdate per listed device (each
    with its own ports, engine and claim on the device), all at once; their
    lines through the rack's report, then a summary. A device that fails
    stops no other. Requests to end are refused while any child updates.
    Returns 0 when every device installed or already had the file's version,
    else the exit code of the first failing device in the list. */
int runRackInstall(const NelUpdateRequest& request, const ChildLaunch& launch);
