#pragma once

#include "engine/DeviceCheck.h"
#include "engine/UpdateSequence.h"

#include <juce_core/juce_core.h>

/** nelupdate's exit codes: one per outcome, so that a script can tell every
    outcome apart without reading the texts. */
enum class NelUpdateExit
{
    installed = 0,    // install: the update succeeded; check: an update is offered
    updateFailed = 1, // the update started and stopped before its end
    usageError = 2,   // the command line cannot be taken (also nothing asked for --yes)
    alreadyInstalled = 3,
    declined = 4,            // install: the question was not answered yes
    alreadyFinished = 5,     // the device refused the run's very first packet: it may already hold the file
    notTaken = 6,            // every packet acknowledged, but the device still runs an older version
    unverified = 7,          // every packet acknowledged, and the device has not answered since
    noDevicePort = 11,       // E01
    portOpenFailed = 12,     // E02
    noSystemFile = 13,       // E03
    fileAnalysisFailed = 14, // E04
    identityFailed = 15,     // E05
    versionFailed = 16,      // E06
    preparationFailed = 17,  // E07
    deviceInUse = 18,        // another copy of the updater holds the device's ports
    interrupted = 130        // Ctrl-C before or after an update (never during one)
};

/** The exit code of a start-up check that ends the run (or, for check, of every verdict). */
NelUpdateExit getExitOfVerdict(CheckVerdict verdict);

/** The exit code of an update that ran. */
NelUpdateExit getExitOfUpdate(UpdateResult result);

/** The outcome's name as JSON lines and the exit code table give it ("installed", "E05"...). */
const char* getExitName(NelUpdateExit exit);

/** The exit code table, one line per code, for --help and the README. */
juce::String getExitCodeTable();
