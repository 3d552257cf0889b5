#include "engine/DeviceCheck.h"

#include "core/PrintableText.h"
#include "core/ProcessContext.h"
#include "engine/DeviceList.h"
#include "engine/EngineIo.h"
#include "engine/SystemFileAnalysis.h"
#include "midi/MidiManager.h"
#include "midi/MidiPortBackend.h"

#include <algorithm>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
const char* const systemFilePattern = "*.nlb";

// One device of several alike: its own input and output, nobody else's.
bool chooseDevice(DeviceCheckOutcome& outcome, const juce::String& portText, const juce::String& deviceKey)
{
    auto& backend = getMidiPortBackend();
    outcome.inputNames = backend.getInputNames();
    const auto devices = listDevices(backend, portText);
    const auto* device = findListedDevice(devices, deviceKey);
    if (device == nullptr)
        return false;

    outcome.input = {device->input.index, device->input.name};
    outcome.outputNames = backend.getOutputNames();
    outcome.output = {device->output.index, device->output.name};
    return true;
}

bool choosePorts(DeviceCheckOutcome& outcome, const juce::String& portText, const juce::String& deviceKey)
{
    // The identifiers of the ports as listed now: the claim and an update's
    // reopening go by them.
    auto& backend = getMidiPortBackend();
    outcome.inputIdentifiers = backend.getInputIdentifiers();
    outcome.outputIdentifiers = backend.getOutputIdentifiers();
    if (deviceKey.isNotEmpty())
        return chooseDevice(outcome, portText, deviceKey);

    outcome.inputNames = backend.getInputNames();
    outcome.input = chooseDevicePort(outcome.inputNames, portText);
    if (outcome.input.index < 0)
        return false;

    outcome.outputNames = backend.getOutputNames();
    outcome.output = chooseDevicePort(outcome.outputNames, portText);
    return outcome.output.index >= 0;
}

juce::String identifierAt(const juce::StringArray& identifiers, const ChosenPort& port)
{
    // A port that is gone between the two listings gets its name, so that it
    // is still claimed under some name.
    return juce::isPositiveAndBelow(port.index, identifiers.size()) ? identifiers[port.index]
                                                                    : "name:" + port.name;
}

// The claims this process took; each lasts as long as the process's context
// (the product's: until it ends). A later check of the same ports uses the
// claim it already has.
std::vector<std::shared_ptr<const DeviceLock>>& heldLocks()
{
    return getProcessContext().heldLocks;
}

// The claim on the chosen ports, or null when it could not be had: the
// verdict then says why, and a refusal other than another copy's hold is traced
// with the system's words.
std::shared_ptr<const DeviceLock> claimPorts(DeviceCheckOutcome& outcome, EngineOutputs& outputs)
{
    auto claim = claimDevicePorts(identifierAt(outcome.inputIdentifiers, outcome.input),
                                  identifierAt(outcome.outputIdentifiers, outcome.output));
    if (claim.status == DeviceClaim::Status::heldElsewhere)
        outcome.verdict = CheckVerdict::deviceInUse;
    if (claim.status == DeviceClaim::Status::failed)
    {
        outcome.verdict = CheckVerdict::portOpenFailed;
        outputs.writeTraceLine("[Lock] FAILED: " + claim.failure.toStdString());
    }
    return claim.lock;
}

// Windows lists a folder in name order, letter case aside; the first file so
// listed is the one the user expects, whatever order this file system keeps.
bool comesFirst(const juce::File& a, const juce::File& b)
{
    const auto nameA = a.getFileName();
    const auto nameB = b.getFileName();
    const int order = nameA.compareIgnoreCase(nameB);
    return order != 0 ? order < 0 : nameA.compare(nameB) < 0;
}

// Only a regular file (a link to one counts) can be a system file: a FIFO
// would block the check for ever, a device would be read without end. A name
// beginning with "._" is another system's record of a copied file (its
// resource fork), never a system file, though it sorts first.
const char* reasonToPassBy(const juce::File& file)
{
    if (file.getFileName().startsWith("._"))
        return "a copy's resource fork";
#if JUCE_WINDOWS
    if (!file.existsAsFile())
        return "not a regular file";
#else
    struct stat facts = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return "not a regular file";
#endif
    return nullptr;
}

bool isCandidate(const juce::File& file, EngineOutputs& outputs)
{
    const char* reason = reasonToPassBy(file);
    if (reason != nullptr)
        outputs.writeTraceLine("[File] PASSED " + withControlsEscaped(file.getFileName().toStdString()) +
                               ": " + reason);
    return reason == nullptr;
}

// Every "*.nlb" of the folder, in the order the search looks at them.
juce::Array<juce::File> listSystemFiles(const juce::File& folder)
{
    // Hidden files count. JUCE's listing on Linux matches the wildcard in any
    // letter case; the file name is held to the platform's own rule here.
    // Every entry is listed, links and special files too, so that what is
    // passed by can be said.
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    juce::Array<juce::File> names;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, systemFilePattern, juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().matchesWildcard(systemFilePattern, ignoreCase))
            names.add(entry.getFile());

    std::sort(names.begin(), names.end(), comesFirst);
    return names;
}

} // namespace

HeldClaim claimDevicePorts(const juce::String& inputIdentifier, const juce::String& outputIdentifier)
{
    const juce::StringArray identifiers{inputIdentifier, outputIdentifier};
    juce::StringArray names;
    for (const auto& identifier : identifiers)
        names.addIfNotAlreadyThere(DeviceLock::getLockName(identifier));
    for (const auto& held : heldLocks())
        if (held->getLockNames() == names)
            return {DeviceClaim::Status::taken, held, {}};

    auto claim = DeviceLock::claim(identifiers);
    HeldClaim result{claim.status, nullptr, claim.failure};
    if (claim.lock == nullptr)
        return result;

    result.lock = std::move(claim.lock);
    heldLocks().push_back(result.lock);
    return result;
}

SystemFileSearch searchSystemFile(const juce::File& folderOrFile, EngineOutputs& outputs)
{
    SystemFileSearch search;
    if (!folderOrFile.isDirectory())
    {
        if (folderOrFile.exists() && isCandidate(folderOrFile, outputs))
            search.taken = folderOrFile;
        return search;
    }

    for (const auto& file : listSystemFiles(folderOrFile))
        if (search.taken == juce::File() && isCandidate(file, outputs))
            search.taken = file;
        else
            search.passedBy.add(file);
    return search;
}

namespace
{
/** The header's text fields hold 8-bit characters of no stated encoding: each
    byte becomes the character of the same number, so that no byte sequence
    can be misread and the field's size bounds the read. */
juce::String textOfField(const char* field, size_t fieldSize)
{
    juce::String text;
    for (size_t i = 0; i < fieldSize && field[i] != 0; ++i)
        text +=
            juce::String::charToString(static_cast<juce::juce_wchar>(static_cast<unsigned char>(field[i])));

    return text;
}

CheckVerdict verdictOf(QueryResult result)
{
    switch (result)
    {
    case QueryResult::needsUpdate:
        return CheckVerdict::updateOffered;
    case QueryResult::upToDate:
        return CheckVerdict::alreadyInstalled;
    case QueryResult::noVersion:
        return CheckVerdict::versionFailed;
    case QueryResult::preparationFailed:
        return CheckVerdict::preparationFailed;
    case QueryResult::noIdentity:
    case QueryResult::otherProduct:
    case QueryResult::identityRejected:
        break;
    }
    return CheckVerdict::identityFailed;
}
} // namespace

CheckedPortsOpen openCheckedPorts(const DeviceCheckOutcome& outcome, int inputChoice, int outputChoice,
                                  EngineOutputs& outputs)
{
    auto& backend = getMidiPortBackend();
    const int input = backend.getInputIdentifiers().indexOf(outcome.inputIdentifiers[inputChoice]);
    const int output = backend.getOutputIdentifiers().indexOf(outcome.outputIdentifiers[outputChoice]);
    const bool inputFound =
        juce::isPositiveAndBelow(inputChoice, outcome.inputIdentifiers.size()) && input >= 0;
    const bool outputFound =
        juce::isPositiveAndBelow(outputChoice, outcome.outputIdentifiers.size()) && output >= 0;
    if (!inputFound)
        outputs.writeTraceLine("[Ports] GONE input " +
                               withControlsEscaped(outcome.inputNames[inputChoice].toStdString()));
    if (!outputFound)
        outputs.writeTraceLine("[Ports] GONE output " +
                               withControlsEscaped(outcome.outputNames[outputChoice].toStdString()));
    if (!inputFound || !outputFound)
        return CheckedPortsOpen::gone;

    auto* midi = MidiManager::getInstance();
    midi->closePorts();
    return midi->openPorts(input, output) ? CheckedPortsOpen::opened : CheckedPortsOpen::failed;
}

DeviceCheckOutcome runDeviceCheck(const juce::File& folderOrFile, EngineOutputs& outputs,
                                  const juce::String& portText, const juce::String& deviceKey)
{
    DeviceCheckOutcome outcome;
    if (!choosePorts(outcome, portText, deviceKey))
        return outcome;

    // Claimed before any port is opened: a copy that finds the device taken
    // sends nothing, not even its identity request.
    outcome.deviceLock = claimPorts(outcome, outputs);
    if (outcome.deviceLock == nullptr)
        return outcome;

    auto* midi = MidiManager::getInstance();
    midi->closePorts();
    outcome.verdict = CheckVerdict::portOpenFailed;
    if (!midi->openPorts(outcome.input.index, outcome.output.index))
        return outcome;

    outcome.verdict = CheckVerdict::noSystemFile;
    auto search = searchSystemFile(folderOrFile, outputs);
    outcome.systemFile = search.taken;
    outcome.systemFilesPassedBy = std::move(search.passedBy);
    if (outcome.systemFile == juce::File())
        return outcome;

    outputs.writeTraceLine("[File] " + withControlsEscaped(outcome.systemFile.getFileName().toStdString()));

    // The check's buffers last as long as the check.
    EngineIo io(outputs);
    SystemFileInfo info;
    outcome.verdict = CheckVerdict::fileAnalysisFailed;
    std::string refusal;
    if (!analyseSystemFile(io, outcome.systemFile, info, &outcome.systemImage, &refusal, &outcome.blocks))
    {
        // Bytes of the file's own header fields may be in it: kept printable.
        outcome.fileRefusal = juce::String(withControlsEscaped(refusal));
        return outcome;
    }

    outcome.targetName = textOfField(info.name, sizeof(info.name));
    outcome.fileMajor = info.versionMajor;
    outcome.fileMinor = info.versionMinor;

    outcome.query = queryDevice(io, info, outcome.deviceVersion);
    outcome.verdict = verdictOf(outcome.query);
    return outcome;
}

namespace
{
struct VerdictWords
{
    CheckVerdict verdict;
    const char* name;
    const char* text;
};

// What each verdict is called where scripts read it, and what the user is told.
const VerdictWords verdictWords[] = {
    {CheckVerdict::updateOffered, "updateOffered", ""},
    {CheckVerdict::alreadyInstalled, "alreadyInstalled", alreadyInstalledText},
    {CheckVerdict::noDevicePort, "E01", "Communication Error (E01)"},
    {CheckVerdict::deviceInUse, "deviceInUse", deviceInUseText},
    {CheckVerdict::portOpenFailed, "E02", "Communication Error (E02)"},
    {CheckVerdict::noSystemFile, "E03", "Communication Error (E03)"},
    {CheckVerdict::fileAnalysisFailed, "E04", "Communication Error (E04)"},
    {CheckVerdict::identityFailed, "E05", "Communication Error (E05)"},
    {CheckVerdict::versionFailed, "E06", "Communication Error (E06)"},
    {CheckVerdict::preparationFailed, "E07", "Communication Error (E07)"},
};

const VerdictWords& wordsOf(CheckVerdict verdict)
{
    for (const auto& words : verdictWords)
        if (words.verdict == verdict)
            return words;

    return verdictWords[0];
}
} // namespace

const char* getCheckVerdictText(CheckVerdict verdict)
{
    return wordsOf(verdict).text;
}

const char* getCheckVerdictName(CheckVerdict verdict)
{
    return wordsOf(verdict).name;
}
