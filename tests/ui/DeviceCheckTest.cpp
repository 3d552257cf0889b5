// The start-up check: the device's ports chosen by name, the system file
// found beside the executable, the device asked, and what the panel shows
// for every outcome.

#include "ui/PanelFixture.h"

#include "core/RunLog.h"
#include "engine/DeviceLock.h"
#include "engine/PreparationData.h"
#include "midi/MidiManager.h"
#include "support/MessagePump.h"

namespace
{
// Defined ahead of the tables that build port names from it: objects at namespace scope are
// initialised in the order they stand in the file.
const juce::String devicePort = "NEL 2ch Audio Device";

// One set of system ports and the choice expected from it. All port numbers are positions in the
// two lists, counted from 0, with -1 for none.
struct PortCase
{
    const char* name;
    juce::StringArray inputs;
    juce::StringArray outputs;
    int deviceInput;  // which port the device answers on; -1: none
    int deviceOutput; // and listens on
    int selectedInput;
    int selectedOutput;
    // Expected entries in the output box. It stays at 0 when no input matched, even if outputs
    // exist: InputMissing has one output port and still expects an empty box.
    int outputItems;
    bool error;
};

std::ostream& operator<<(std::ostream& out, const PortCase& c)
{
    return out << c.name;
}

// A port matches when its name contains the device's name, so "2- NEL 2ch Audio Device" counts.
// With two matches the earlier in the list wins: LowerDeviceNumberWins expects input 0. A port
// with an empty name still takes up a place, so the device behind it is expected at 1 and not 0.
const PortCase portCases[] = {
    {"DeviceSecondOfTwo",
     {"Port A", "2- " + devicePort},
     {"Port A", "2- " + devicePort},
     1,
     1,
     1,
     1,
     2,
     false},
    {"LowerDeviceNumberWins",
     {devicePort + " 1", devicePort + " 2"},
     {"Out", devicePort},
     0,
     1,
     0,
     1,
     2,
     false},
    {"PortWithoutANameKeepsTheNumbering", {"", devicePort}, {devicePort}, 1, 0, 1, 0, 1, false},
    {"OtherLetterCaseIsNotTheDevice", {"nel 2ch audio device"}, {devicePort}, -1, 0, -1, -1, 0, true},
    {"OutputMissing", {"Port A", devicePort}, {"Port A", "Port B"}, 1, -1, 1, -1, 2, true},
    {"InputMissing", {"Port A"}, {devicePort}, -1, 0, -1, -1, 0, true},
    {"NoMidiDeviceAtAll", {}, {}, -1, -1, -1, -1, 0, true},
};

class PortChoice : public PanelFixture, public ::testing::WithParamInterface<PortCase>
{
};
} // namespace

// The device sits behind the expected ports only: a wrong choice would meet
// a silent port and fail the check.
TEST_P(PortChoice, PicksTheFirstPortsContainingTheDeviceNameOrShowsE01)
{
    const auto& c = GetParam();
    // A valid file is there for every row, so that E01 can come from the ports alone.
    writeStandardFile();
    installPorts(c.inputs, c.outputs, c.deviceInput, c.deviceOutput, behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.midiInputBox.getNumItems(), c.inputs.size());
    EXPECT_EQ(w.midiInputBox.getSelectedItemIndex(), c.selectedInput);
    EXPECT_EQ(w.midiOutputBox.getNumItems(), c.outputItems);
    EXPECT_EQ(w.midiOutputBox.getSelectedItemIndex(), c.selectedOutput);
    // The boxes hold the choice but stay hidden: the ports are picked by name, without the user.
    EXPECT_FALSE(w.midiInputBox.isVisible());
    EXPECT_FALSE(w.midiOutputBox.isVisible());

    if (c.error)
    {
        EXPECT_EQ(w.status(), "Communication Error (E01)");
        EXPECT_EQ(w.statusColour(), statusRed);
        EXPECT_EQ(w.updateButton.getButtonText(), "exit");
        EXPECT_TRUE(w.updateButton.isEnabled());
        // No check ran: nothing was sent and no file was looked at.
        EXPECT_TRUE(device->getReceived().empty());
        EXPECT_EQ(w.targetDeviceLabel.getText(), "");
    }
    else
    {
        EXPECT_EQ(w.status(), "");
        EXPECT_EQ(w.updateButton.getButtonText(), "update");
        EXPECT_TRUE(w.updateButton.isEnabled());
        // Both versions appear only after the device has answered, which proves that the chosen
        // pair is the one it sits behind.
        EXPECT_EQ(w.currentVersionLabel.getText(), "1.05");
        EXPECT_EQ(w.latestVersionLabel.getText(), "1.10");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortChoice, ::testing::ValuesIn(portCases),
                         [](const auto& info) { return std::string(info.param.name); });

using DeviceCheck = PanelFixture;

TEST_F(DeviceCheck, ANewerFileOffersTheUpdateWithBothVersionsShown)
{
    auto block = standardBlock(0);
    block.versionMajor = 1;
    block.versionMinor = 10;
    writeSystemFile("update_v2.nlb", {block});
    auto behaviour = behaviourFor(fileBlocks);
    // Minor versions compare as whole numbers: 5 is older than 10, although "1.5" read as a
    // decimal would be newer than "1.10".
    behaviour.installedVersions[block.blockCode] = {1, 5};
    installDevice(behaviour);
    auto& panel = makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.targetDeviceLabel.getText(), "NEL-2CH");
    EXPECT_EQ(w.currentVersionLabel.getText(), "1.05");
    EXPECT_EQ(w.latestVersionLabel.getText(), "1.10");
    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    EXPECT_TRUE(w.updateButton.isEnabled());
    // The check leaves the ports open for the update.
    EXPECT_EQ(backend->getOpenPortCount(), 2);
    // One request of each kind is enough when the device answers, and no start request may go out
    // before the user clicks.
    EXPECT_EQ(device->getReceived(DeviceStep::identity).size(), 1u);
    EXPECT_EQ(device->getReceived(DeviceStep::version).size(), 1u);
    EXPECT_TRUE(device->getReceived(DeviceStep::start).empty());

    // The file's name reaches its hidden label when the panel is painted.
    EXPECT_EQ(w.fileNameLabel.getText(), "");
    // Drawing into an image runs the panel's paint code without a window on the screen.
    panel.createComponentSnapshot(panel.getLocalBounds());
    EXPECT_EQ(w.fileNameLabel.getText(), "update_v2.nlb");
    EXPECT_FALSE(w.fileNameLabel.isVisible());
}

namespace
{
// An installed version that is not older than the file's 1.10, and the text it is shown as, with
// the minor number in two digits.
struct InstalledCase
{
    const char* name;
    SoftwareVersion installed;
    const char* shown;
};

class AlreadyInstalled : public PanelFixture, public ::testing::WithParamInterface<InstalledCase>
{
};
} // namespace

TEST_P(AlreadyInstalled, EndsInExitWithABlackNoticeAndBothVersions)
{
    const auto& c = GetParam();
    writeStandardFile(1);
    auto behaviour = behaviourFor(fileBlocks);
    // The map's key is a block code, so this sets the version the device reports for block 1, the
    // block of the one-block file.
    behaviour.installedVersions[1] = c.installed;
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.currentVersionLabel.getText(), c.shown);
    EXPECT_EQ(w.latestVersionLabel.getText(), "1.10");
    EXPECT_EQ(w.status(), "This version is already installed.");
    EXPECT_EQ(w.statusColour(), statusBlack);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
}

// The major number decides first: 2.00 is newer than 1.10 although its minor number is lower. With
// equal majors the minor decides, as 99 against 10.
INSTANTIATE_TEST_SUITE_P(Cases, AlreadyInstalled,
                         ::testing::Values(InstalledCase{"SameVersion", {1, 10}, "1.10"},
                                           InstalledCase{"NewerMajor", {2, 0}, "2.00"},
                                           InstalledCase{"NewerMinor", {1, 99}, "1.99"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{
struct ErrorCase
{
    const char* name;
    const char* message;
    // Writes the row's file and bends the device's behaviour. It runs before the device is made
    // from that behaviour, so later changes to it would come too late.
    std::function<void(PanelFixture&, DeviceBehaviour&)> arrange;
    // Also tells whether the device may have been asked anything: where this is false, the test
    // expects that not one message reached it.
    bool targetShown; // the file was analysed
    // Rows that leave this out get false.
    bool portsVanished = false;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c)
{
    return out << c.name;
}

// Index 0 spoils only the first request of the step, so a repeated request would be answered
// normally. A row that needs lasting silence sets the index to -1 itself.
Fault faultAt(DeviceStep step, FaultKind kind, int value = -1)
{
    Fault fault;
    fault.step = step;
    fault.index = 0;
    fault.kind = kind;
    fault.value = value;
    return fault;
}

class DeviceCheckError : public PanelFixture, public ::testing::WithParamInterface<ErrorCase>
{
};

// A free function that takes the fixture, because the table's lambdas are made before any fixture
// exists and get the running one as an argument.
void standardFile(PanelFixture& fixture, const char* name = "update_v2.nlb")
{
    fixture.writeSystemFile(name, {PanelFixture::standardBlock(0)});
}

// A row leaves the other steps working, so that no other code can show in place of its own. The
// short file, for example, holds the 16 characters of the correct magic and nothing more, which
// leaves its length as the only reason for E04.
const ErrorCase errorCases[] = {
    {"E02PortsCannotBeOpened", "Communication Error (E02)",
     [](PanelFixture& f, DeviceBehaviour&) { standardFile(f); }, false, true},
    {"E03NoSystemFile", "Communication Error (E03)", [](PanelFixture&, DeviceBehaviour&) {}, false},
    {"E03OnlyOtherExtensionsAndAFolderNamedLikeOne", "Communication Error (E03)",
     [](PanelFixture& f, DeviceBehaviour&)
     {
         // Neither name counts as a system file: the extension has to be last and in lower case.
         // The folder below has the right ending but is no file.
         standardFile(f, "update.nlb.txt");
         standardFile(f, "update.NLB");
         f.folder.getChildFile("folder.nlb").createDirectory();
     },
     false},
    {"E04FileWithAWrongMagic", "Communication Error (E04)",
     [](PanelFixture& f, DeviceBehaviour&)
     {
         auto block = PanelFixture::standardBlock(0);
         // Only the last letter differs, so a comparison that stopped short of the full text would
         // let this file pass.
         block.magic = "ZARN SYSTEM FILF";
         f.writeSystemFile("update_v2.nlb", {block});
     },
     false},
    {"E04FileShorterThanAHeader", "Communication Error (E04)",
     [](PanelFixture& f, DeviceBehaviour&)
     { f.folder.getChildFile("short.nlb").replaceWithText("ZARN SYSTEM FILE"); },
     false},
    // Only an update would read the second header: the check reads it first.
    {"E04SecondBlockCodeIsNoDataByte", "Communication Error (E04)",
     [](PanelFixture& f, DeviceBehaviour&)
     {
         auto second = PanelFixture::standardBlock(1);
         // MIDI data bytes end at 0x7F, and 0xF7 closes a system exclusive message, so a message
         // carrying this code would be cut off there.
         second.blockCode = 0xF7;
         f.writeSystemFile("update_v2.nlb", {PanelFixture::standardBlock(0), second});
     },
     false},
    {"E05NoIdentityReply", "Communication Error (E05)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         standardFile(f);
         auto silence = faultAt(DeviceStep::identity, FaultKind::noAnswer);
         silence.index = -1; // to every request the check makes
         b.faults.push_back(silence);
     },
     true},
    {"E05IdentityReplyRejected", "Communication Error (E05)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         standardFile(f);
         b.faults.push_back(faultAt(DeviceStep::identity, FaultKind::wrongManufacturer));
     },
     true},
    {"E05ProtocolTooNew", "Communication Error (E05)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         standardFile(f);
         b.protocolCode = 2;
     },
     true},
    // The device check compares all three identifier bytes; a two-byte
    // identifier meets the version reply's code there.
    {"E05AnotherProduct", "Communication Error (E05)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         auto block = PanelFixture::standardBlock(0);
         // 0xFF lies above every MIDI data byte, so whatever data byte the reply has in the third
         // place cannot equal it.
         block.productId[2] = 0xFF;
         f.writeSystemFile("update_v2.nlb", {block});
         b.productId = {0x10, 0x20};
     },
     true},
    {"E06VersionReplyRejected", "Communication Error (E06)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         standardFile(f);
         b.faults.push_back(faultAt(DeviceStep::version, FaultKind::wrongCode));
     },
     true},
    {"E06NoVersionReply", "Communication Error (E06)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         standardFile(f);
         // Silence to the first version request is enough for E06, while the identity row above
         // has to silence every request.
         b.faults.push_back(faultAt(DeviceStep::version, FaultKind::noAnswer));
     },
     true},
    {"E07PreparationUnanswered", "Communication Error (E07)",
     [](PanelFixture& f, DeviceBehaviour& b)
     {
         auto block = PanelFixture::standardBlock(0);
         for (int i = 0; i < 3; ++i)
             block.productId[i] = preparationProductId[i];
         f.writeSystemFile("update_v2.nlb", {block});
         // File and device must carry the same identifier, or the check would end in E05 before
         // the preparation matters. The behaviour was built for the standard block, so the change
         // to the file is repeated here.
         b.productId.assign(preparationProductId, preparationProductId + 3);
         b.needsPreparation = true;
         b.installedVersions[block.blockCode] = {1, 0};
         b.faults.push_back(faultAt(DeviceStep::preparation2, FaultKind::noAnswer));
     },
     true},
};
} // namespace

TEST_P(DeviceCheckError, ShowsItsCodeInRedAndOffersOnlyExit)
{
    const auto& c = GetParam();
    auto behaviour = behaviourFor({standardBlock(0)});
    c.arrange(*this, behaviour);
    installDevice(behaviour);
    if (c.portsVanished)
        device->setVanished(true);

    makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.status(), c.message) << receivedSteps();
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
    // This name comes from the file, so it is shown from the moment the file is read, even if the
    // device never answers.
    EXPECT_EQ(w.targetDeviceLabel.getText(), c.targetShown ? "NEL-2CH" : "");
    // Versions are shown only when the device is the file's and answered.
    EXPECT_EQ(w.currentVersionLabel.getText(), "");
    EXPECT_EQ(w.latestVersionLabel.getText(), "");
    if (!c.targetShown)
    {
        EXPECT_TRUE(device->getReceived().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceCheckError, ::testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceCheck, ADeviceHeldByAnotherCopyIsLeftAloneInRedWithOnlyExit)
{
    writeStandardFile();
    installDevice(behaviourFor(fileBlocks));
    // The claim another copy of the updater holds on the same ports.
    const auto otherCopy = DeviceLock::claim({device->getPortIdentifier()}).lock;
    ASSERT_NE(otherCopy, nullptr);

    makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.status(), "Another copy of the updater is using the device.");
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_EQ(w.targetDeviceLabel.getText(), "");
    EXPECT_EQ(backend->getOpenPortCount(), 0);
    // Lets the device finish with anything still under way, so that its record is not found empty
    // merely because it was read too early.
    EXPECT_TRUE(device->waitUntilIdle());
    EXPECT_TRUE(device->getReceived().empty()) << receivedSteps();
}

TEST_F(DeviceCheck, AHiddenSystemFileCounts)
{
    // A leading dot hides a file on Linux and macOS; the search has to take it all the same.
    writeSystemFile(".hidden.nlb", {standardBlock(0)});
    installDevice(behaviourFor(fileBlocks));
    makePanel();

    EXPECT_EQ(widgets().status(), "");
    EXPECT_EQ(widgets().updateButton.getButtonText(), "update");
}

TEST_F(DeviceCheck, ChoosingAnotherPortChangesNothingUntilPortsAreOpened)
{
    writeStandardFile(1);
    installPorts({devicePort, "Port B"}, {devicePort, "Port B"}, 0, 0, behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();

    // The notification is asynchronous and arrives through the message loop. Without the pumping
    // below, the checks would run before the panel had heard of the change and would prove
    // nothing.
    w.midiInputBox.setSelectedItemIndex(1, juce::sendNotificationAsync);
    pumpMessagesFor(50);
    // The input and the output opened by the check, neither closed nor joined by a third.
    EXPECT_EQ(backend->getOpenPortCount(), 2);
    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
}

// Support asks for the run's log: one that cannot be written is said in the
// window's status line with its path, where the owner looks, and changes
// nothing else of the check; a log that is written leaves the line empty.
class LogOfTheRun : public PanelFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LogOfTheRun, OneThatCannotBeWrittenIsSaidInTheWindowWithItsPath)
{
    const bool written = GetParam();
    // createTempFile only picks an unused name; the folder itself is made in the next step.
    const auto place = juce::File::createTempFile("panel-log");
    ASSERT_TRUE(place.createDirectory().wasOk());
    const auto blocked = place.getChildFile("blocked");
    // An ordinary file where the log expects a folder: no log can be created beneath it, whatever
    // rights the test runs with.
    ASSERT_TRUE(blocked.replaceWithText("not a folder"));
    writeStandardFile();
    installDevice(behaviourFor(fileBlocks));
    {
        RunLog log(written ? place.getChildFile("logs") : blocked, "NelSystemUpdater");
        RunLog::setCurrent(&log);
        makePanel();
        // setCurrent is given the address of a local object, so it is cleared before the block
        // ends and the log is destroyed. The panel has to be made in between, while the log is
        // current.
        RunLog::setCurrent(nullptr);
    }
    auto& w = widgets();

    // The line may cut the path to fit; its description holds the whole.
    if (written)
        EXPECT_EQ(w.status(), "");
    else
    {
        // Only the start is compared, because the label may shorten the rest; the full path is
        // looked for in the description, where a colon and further text follow it.
        EXPECT_TRUE(w.status().startsWith("Log not written: ")) << w.status();
        EXPECT_TRUE(
            w.statusLabel.getDescription().startsWith("Log not written: " + blocked.getFullPathName() + ": "))
            << w.statusLabel.getDescription();
    }
    // A missing log must not stand in the way of the update, so the button is the same in both
    // cases.
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    EXPECT_TRUE(w.updateButton.isEnabled());
    place.deleteRecursively();
}

// Gives the two values readable names; without the function googletest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(DeviceCheck, LogOfTheRun, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Written" : "CannotBeWritten"; });
