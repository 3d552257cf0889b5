/*
 * Translates how a check or an update ended into the process's exit code, and describes the codes
 * for scripts and for the help. Two switches choose the code, while one table supplies both the
 * JSON name and the help line, so a new outcome needs an enumerator, a case and a row. The codes
 * for usage errors, a declined question and Ctrl-C have rows but come from neither switch, so
 * callers choose them directly.
 */
#include "NelUpdateExit.h"

namespace
{
// One row per exit code. Both texts are string literals, so the pointers handed out stay valid for
// the whole run.
struct ExitDescription
{
    NelUpdateExit exit;
    const char* name;
    const char* meaning;
};

// The row order is the order of the help table; looking up a name does not depend on it. Codes 11
// to 17 are named E01 to E07, the code less ten, instead of by their enumerator: identityFailed is
// 15 and reads E05.
const ExitDescription exitDescriptions[] = {
    {NelUpdateExit::installed, "installed",
     "installed (check: an update is offered, its JSON outcome \"updateOffered\")"},
    {NelUpdateExit::updateFailed, "updateFailed", "the update stopped: \"Failed to update!\""},
    {NelUpdateExit::usageError, "usageError",
     "usage error (also: a FILE missing, a folder, unreadable or empty; no terminal to ask and no --yes)"},
    {NelUpdateExit::alreadyInstalled, "alreadyInstalled", "this version is already installed"},
    {NelUpdateExit::declined, "declined", "the question to install was not answered yes"},
    {NelUpdateExit::alreadyFinished, "alreadyFinished",
     "the device refused the first packet: \"The update already finished.\"; nelupdate check shows its "
     "version"},
    {NelUpdateExit::notTaken, "notTaken",
     "the device took every packet but still runs an older version after the update (a failure)"},
    {NelUpdateExit::unverified, "unverified",
     "the device took every packet but has not answered since: restart it, then nelupdate check"},
    {NelUpdateExit::noDevicePort, "E01", "E01: no MIDI port of the device"},
    {NelUpdateExit::portOpenFailed, "E02", "E02: the device's ports cannot be opened"},
    {NelUpdateExit::noSystemFile, "E03", "E03: no system file"},
    {NelUpdateExit::fileAnalysisFailed, "E04", "E04: the system file is not usable"},
    {NelUpdateExit::identityFailed, "E05", "E05: no usable identity answer, or another product"},
    {NelUpdateExit::versionFailed, "E06", "E06: no usable version answer"},
    {NelUpdateExit::preparationFailed, "E07", "E07: the device's one-time preparation failed"},
    {NelUpdateExit::deviceInUse, "deviceInUse", "another copy of the updater is using the device"},
    {NelUpdateExit::interrupted, "interrupted", "Ctrl-C before or after the update"},
};
} // namespace

NelUpdateExit getExitOfVerdict(CheckVerdict verdict)
{
    switch (verdict)
    {
    case CheckVerdict::updateOffered:
        // Shares code 0 with a finished install, so a script tells the two apart by the command it
        // ran or by the JSON outcome.
        return NelUpdateExit::installed;
    case CheckVerdict::alreadyInstalled:
        return NelUpdateExit::alreadyInstalled;
    case CheckVerdict::noDevicePort:
        return NelUpdateExit::noDevicePort;
    case CheckVerdict::portOpenFailed:
        return NelUpdateExit::portOpenFailed;
    case CheckVerdict::noSystemFile:
        return NelUpdateExit::noSystemFile;
    case CheckVerdict::fileAnalysisFailed:
        return NelUpdateExit::fileAnalysisFailed;
    case CheckVerdict::identityFailed:
        return NelUpdateExit::identityFailed;
    case CheckVerdict::versionFailed:
        return NelUpdateExit::versionFailed;
    case CheckVerdict::preparationFailed:
        return NelUpdateExit::preparationFailed;
    case CheckVerdict::deviceInUse:
        return NelUpdateExit::deviceInUse;
    }
    // Reached only by a value outside the cases. With no default in the switch, a compiler can
    // warn about a verdict that was added but not mapped.
    return NelUpdateExit::identityFailed;
}

NelUpdateExit getExitOfUpdate(UpdateResult result)
{
    // The window counts a refusal of the first packet as done (the device then
    // has its file, as far as it says); a script is told apart, since nothing
    // was written.
    switch (result)
    {
    case UpdateResult::installed:
        return NelUpdateExit::installed;
    case UpdateResult::stoppedAtFirstPacket:
        return NelUpdateExit::alreadyFinished;
    case UpdateResult::notTaken:
        return NelUpdateExit::notTaken;
    case UpdateResult::unverified:
        return NelUpdateExit::unverified;
    // Leaves the switch for the return below, so a result without a case also counts as a failed
    // update and not as a success.
    case UpdateResult::stopped:
        break;
    }
    return NelUpdateExit::updateFailed;
}

const char* getExitName(NelUpdateExit exit)
{
    for (const auto& description : exitDescriptions)
        if (description.exit == exit)
            return description.name;

    // An exit without a row gives an empty string, not null, so the result can be printed or
    // compared as it is.
    return "";
}

// Codes are right-aligned in five columns, so 0 and 130 end in the same place. The rows use the
// meaning and not the short name, which is why the E texts repeat their code.
juce::String getExitCodeTable()
{
    juce::String table;
    for (const auto& description : exitDescriptions)
        table << juce::String(static_cast<int>(description.exit)).paddedLeft(' ', 5) << "  "
              << description.meaning << "\n";

    return table;
}
