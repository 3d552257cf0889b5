#include "NelUpdate.h"

#include "ConsoleReport.h"
#include "InstallQuestion.h"
#include "InterruptGuard.h"
#include "JsonReport.h"
#include "NelUpdateCommandLine.h"
#include "NelUpdateExit.h"
#include "PortListing.h"
#include "RackInstall.h"
#include "ReportChoice.h"
#include "StandardStreams.h"
#include "ToolCommandLine.h"

#include "core/LogFolder.h"
#include "core/ScopedRunLog.h"
#include "engine/DeviceCheck.h"
#include "engine/EngineClock.h"
#include "engine/OutcomeLog.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateSequence.h"
#include "midi/MidiManager.h"
#include "midi/MidiPortBackend.h"

#include <cstdio>
#include <memory>

static_assert(static_cast<int>(NelUpdateExit::usageError) == commandLineUsageExit,
              "a usage error ends every tool alike");

namespace
{
const char* const noTerminalText =
    "nelupdate: standard input is not a terminal to ask whether to install; pass --yes to install "
    "without asking (see nelupdate --help)\n";

juce::String usageErrorLine(const juce::File& file, const juce::String& reason)
{
    return "nelupdate: " + file.getFullPathName() + ": " + reason + " (see nelupdate --help)\n";
}

/** Why the FILE given cannot be a system file to check, as one line; empty
    when it can be read. A file that is read but is no system file is the
    check's to judge (E04). */
juce::String describeUnusableFile(const juce::File& file)
{
    if (file.isDirectory())
        return usageErrorLine(file, "a folder, not a system file");
    if (!file.exists())
        return usageErrorLine(file, "no such file");

    // The system's own words for a file it will not open ("Permission denied").
    juce::FileInputStream stream(file);
    if (stream.failedToOpen())
        return usageErrorLine(file, stream.getStatus().getErrorMessage());
    char first = 0;
    return stream.read(&first, 1) != 1 ? usageErrorLine(file, "an empty file") : juce::String();
}

/** Why --log FILE cannot be written, as one line; empty when it may be. */
juce::String describeUnusableLog(const juce::File& file)
{
    if (file.isDirectory())
        return usageErrorLine(file, "a folder; --log takes a file");
    if (!file.getParentDirectory().isDirectory())
        return usageErrorLine(file, "no such folder");

    return {};
}

std::vector<int64_t> findBlockStarts(const DeviceCheckOutcome& outcome)
{
    std::vector<int64_t> starts;
    for (const auto& block : outcome.blocks)
        starts.push_back(block.offset);
    return starts;
}

int finish(RunReport& report, NelUpdateExit exit, const juce::String& text = {},
           const juce::String& outcome = {})
{
    MidiManager::getInstance()->closePorts();
    // The trace of the run comes before its result wherever both are shown.
    StandardOutputTrace::flush();
    report.reportResult(exit, text, outcome);
    return static_cast<int>(exit);
}

/** What a check that installs nothing ends with: its verdict's own word and text. */
int finishCheck(RunReport& report, const DeviceCheckOutcome& outcome)
{
    const juce::String text =
        outcome.isUpdateOffered() ? updateOfferedText : getCheckVerdictText(outcome.verdict);
    return finish(report, getExitOfVerdict(outcome.verdict), text, getCheckVerdictName(outcome.verdict));
}

/** Where the window looks for its system file, as the owner's guide says:
    on Windows beside NelSystemUpdater.exe, which is beside nelupdate.exe; on
    Linux in the folder the launcher gives it (resources/linux). */
#if JUCE_WINDOWS
const char* const windowFolderText = "the window looks beside NelSystemUpdater.exe";
#else
const char* const windowFolderText =
    "the window, started from the applications menu or as NelSystemUpdater, looks in ~/NelSystemUpdater";
#endif

/** Why the check ended as it did where its verdict does not say it. */
juce::String findCheckReason(const DeviceCheckOutcome& outcome, const NelUpdateRequest& request,
                             const juce::File& searched)
{
    if (outcome.verdict == CheckVerdict::fileAnalysisFailed)
        return outcome.fileRefusal;
    // Nothing named and nothing beside nelupdate: where the owner's file may be.
    if (outcome.verdict == CheckVerdict::noSystemFile && request.file == juce::File())
        return "no system file (*.nlb) in " + searched.getFullPathName() +
               ", where nelupdate looks when no FILE is named: name the FILE (nelupdate " +
               (request.command == NelUpdateRequest::Command::install ? "install" : "check") +
               " FILE.nlb); " + windowFolderText;
    // No port at all: the system may have no MIDI to offer, and says why.
    if (outcome.verdict == CheckVerdict::noDevicePort && outcome.inputNames.isEmpty())
        return getMidiPortBackend().describeUnavailable();
    return {};
}

bool askAboutOffer(const DeviceCheckOutcome& outcome)
{
    // The check's trace before the question it leads to.
    StandardOutputTrace::flush();
    return askToInstall(outcome.systemFile.getFileName() + " (version " + getLatestVersionText(outcome) +
                        ") on " + outcome.targetName + " (version " + getCurrentVersionText(outcome) + ")");
}

std::unique_ptr<RunReport> makeReport(const NelUpdateRequest& request)
{
    const auto choice = chooseReport(request);
    if (choice.jsonStream != nullptr)
        return std::make_unique<JsonReport>(choice.jsonStream);

    StandardOutputTrace::setShownOnStandardOutput(choice.traceShown);
    return std::make_unique<ConsoleReport>(stderr, choice.redrawn, choice.terminalWidth,
                                           choice.traceSharesTerminal);
}

int checkAndInstall(const NelUpdateRequest& request, const juce::File& programFolder)
{
    const bool installing = request.command == NelUpdateRequest::Command::install;
    auto report = makeReport(request);
    // Current from before the check's first trace line to after the run's last.
    ScopedRunLog runLog(request.logFile != juce::File() ? request.logFile : getLogFolder(), "nelupdate",
                        request.logFile != juce::File() ? RunLog::Place::thisFile
                                                        : RunLog::Place::newFileInFolder);
    report->setLogFile(runLog.log.getFile());
    report->setGivenFile(request.file);

    const auto searched = request.file != juce::File() ? request.file : programFolder;
    if (request.deviceKey.isNotEmpty())
        runLog.log.writeFact("Device", request.deviceKey);
    const auto outcome = runDeviceCheck(searched, *report, request.portText, request.deviceKey);
    writeCheckOutcome(runLog.log, searched, outcome);
    // Named beside the file taken; with none taken, the verdict and the log say why.
    if (outcome.systemFile != juce::File())
        report->setPassedBy(outcome.systemFilesPassedBy);
    report->setCheckReason(findCheckReason(outcome, request, searched));
    report->reportCheck(outcome);

    if (!installing)
        return finishCheck(*report, outcome);
    if (!outcome.isUpdateOffered())
        return finish(*report, getExitOfVerdict(outcome.verdict), getCheckVerdictText(outcome.verdict));

    if (!request.yes && !askAboutOffer(outcome))
        return finish(*report, NelUpdateExit::declined, nothingInstalledText);

    // Until the result is reported: a request to end that comes after the last
    // packet must not take the run's result with it.
    const ScopedUpdateInProgress updating;
    // The bytes the check judged and the question named, whatever became of the file since.
    askForPreciseWakeUps();
    report->setBlockStarts(findBlockStarts(outcome));
    UpdateOptions options;
    options.verify = !request.noVerify;
    // The device is looked for again, after a restart, as the check found it.
    options.whereabouts.portText = request.portText;
    options.whereabouts.deviceKey = request.deviceKey;
    const UpdateResult result = runUpdate(*outcome.systemImage, *report, options);
    writeUpdateEnd(runLog.log, result, report->getLastMainText(), report->getLastMessageText());

    // The window's status line keeps the update's last text, or says it
    // failed; a refusal of the first packet adds what the device said.
    const juce::String failure = getUpdateResultText(result);
    juce::String text = failure.isNotEmpty() ? failure : report->getLastMessageText();
    if (report->getFirstPacketRefusal().isNotEmpty())
        text << " The device refused the first packet: \"" << report->getFirstPacketRefusal()
             << "\"; nelupdate check shows the version it holds.";
    return finish(*report, getExitOfUpdate(result), text);
}
} // namespace

int runNelUpdate(const juce::StringArray& arguments, const juce::File& programFolder,
                 const ChildLaunch& launch)
{
    const auto commandLine = parseNelUpdateCommandLine(arguments);
    if (commandLine.kind == NelUpdateCommandLine::Kind::textShown)
    {
        std::fputs(commandLine.text.toRawUTF8(), stdout);
        return 0;
    }
    if (commandLine.kind == NelUpdateCommandLine::Kind::usageError)
    {
        std::fputs(commandLine.error.toRawUTF8(), stderr);
        return static_cast<int>(NelUpdateExit::usageError);
    }

    const auto& request = commandLine.request;
    if (request.command == NelUpdateRequest::Command::ports)
    {
        writePortListing(stdout, request.portText, request.json);
        return 0;
    }

    // A FILE that cannot be read is the command line's fault, said before any port is opened.
    if (request.file != juce::File())
        if (const auto unusable = describeUnusableFile(request.file); unusable.isNotEmpty())
        {
            std::fputs(unusable.toRawUTF8(), stderr);
            return static_cast<int>(NelUpdateExit::usageError);
        }
    if (request.logFile != juce::File())
        if (const auto unusable = describeUnusableLog(request.logFile); unusable.isNotEmpty())
        {
            std::fputs(unusable.toRawUTF8(), stderr);
            return static_cast<int>(NelUpdateExit::usageError);
        }

    // Refused before the device is asked anything: nobody could answer the question.
    if (request.command == NelUpdateRequest::Command::install && !request.yes && !isTerminal(stdin))
    {
        std::fputs(noTerminalText, stderr);
        return static_cast<int>(NelUpdateExit::usageError);
    }
    if (request.all)
        return runRackInstall(request, launch);
    return checkAndInstall(request, programFolder);
}
