// The button, the update thread's reports and the window's states after the
// start-up check: Ready, Updating, Exit only.

#include "ui/PanelFixture.h"

#include "core/AsyncActionBroadcaster.h"
#include "engine/DeviceDialogue.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"
#include "support/MessagePump.h"
#include "systemfile/SystemFileWriter.h"

namespace
{
Fault faultAt(DeviceStep step, int index, FaultKind kind, int value = -1)
{
    Fault fault;
    fault.step = step;
    fault.index = index;
    fault.kind = kind;
    fault.value = value;
    return fault;
}

int fileLength(const std::vector<SystemFileBlock>& blocks)
{
    int length = 0;
    for (const auto& block : blocks)
        length += 256 + int(block.data.size());
    return length;
}

/** Drags the bar with the mouse from its left end to the given x. */
void dragBar(juce::Slider& bar, float toX)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> from(1.0f, 8.0f);
    const auto mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const juce::MouseEvent down(source, from, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar, now, from, now,
                                1, false);
    const juce::MouseEvent drag(source, {toX, 8.0f}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar, now,
                                from, now, 1, true);
    bar.mouseDown(down);
    bar.mouseDrag(drag);
    bar.mouseUp(drag);
}
} // namespace

using UpdateControl = PanelFixture;

TEST_F(UpdateControl, ASuccessfulUpdateShowsTheEnginesLastMessageInBlueAndOffersExit)
{
    writeStandardFile(2);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();
    ASSERT_EQ(w.updateButton.getButtonText(), "update");

    clickUpdate();
    // Updating: the button is locked, the hidden controls with it.
    EXPECT_FALSE(w.updateButton.isEnabled());
    EXPECT_FALSE(w.midiInputBox.isEnabled());
    EXPECT_FALSE(w.skipVersionCheckToggle.isEnabled());
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(w.status(), "The update has been completed successfully!");
    EXPECT_EQ(w.statusColour(), statusBlue);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_FALSE(w.midiInputBox.isEnabled());
    EXPECT_DOUBLE_EQ(w.progressSlider.getMaximum(), fileLength(fileBlocks));
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), fileLength(fileBlocks));
    EXPECT_EQ(w.mainTextLabel.getText(), UpdateProcessor::getInstance()->getMainText());
    // The ports of the update are closed once it has ended.
    EXPECT_EQ(backend->getOpenPortCount(), 0);

    // What the device holds, not only what the window says.
    EXPECT_TRUE(device->getProblems().isEmpty()) << device->getProblems().joinIntoString("\n");
    for (const auto& block : fileBlocks)
    {
        EXPECT_EQ(device->readMemory(block.blockOffset, uint32_t(block.data.size())), block.data);
        EXPECT_EQ(device->getInstalledVersion(block.blockCode), (SoftwareVersion{1, 10}));
    }
}

TEST_F(UpdateControl, AFailureAfterProgressShowsFailedToUpdateInRedAndOffersExit)
{
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    // The third packet of the first block is refused with a flash write error.
    behaviour.faults.push_back(faultAt(DeviceStep::data, 2, FaultKind::status, 9));
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(w.status(), "Failed to update!");
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_FALSE(w.midiInputBox.isEnabled());
    EXPECT_GT(w.progressSlider.getValue(), 0.0);
    EXPECT_EQ(backend->getOpenPortCount(), 0);
}

// After the last packet the device is asked again: each answer its own words.
struct AfterUpdateCase
{
    const char* name;
    void (*knob)(DeviceBehaviour&);
    const char* status;
    juce::Colour colour;
    const char* currentVersion; // what the label shows at the end
};

std::ostream& operator<<(std::ostream& stream, const AfterUpdateCase& c)
{
    return stream << c.name;
}

class AfterTheUpdate : public PanelFixture, public testing::WithParamInterface<AfterUpdateCase>
{
};

TEST_P(AfterTheUpdate, TheWindowSaysWhatTheDeviceAnsweredAndOffersExit)
{
    const auto& c = GetParam();
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    behaviour.packetsOfTheUpdate = 2 * blockSize / packetSize;
    c.knob(behaviour);
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();
    ASSERT_EQ(w.currentVersionLabel.getText(), "1.05");

    clickUpdate();
    // A device silent after its update is awaited for the whole limit.
    ASSERT_TRUE(waitForUpdateEnd(static_cast<int>(deviceReturnLimitMs) + 20000));

    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.statusColour(), c.colour);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_EQ(w.currentVersionLabel.getText(), c.currentVersion);
    // The bar is full in every case: every packet was acknowledged.
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), fileLength(fileBlocks));
    EXPECT_EQ(backend->getOpenPortCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Verify, AfterTheUpdate,
    testing::Values(
        AfterUpdateCase{"RestartsAndRunsTheFile", [](DeviceBehaviour& b) { b.restartAfterUpdateMs = 1500; },
                        "The update has been completed successfully!", statusBlue, "1.10"},
        AfterUpdateCase{"KeepsItsOldVersion", [](DeviceBehaviour& b) { b.keepsOldVersion = true; },
                        "Failed to update! MAIN still runs 1.05.", statusRed, "1.05"},
        AfterUpdateCase{"SilentSinceTheUpdate", [](DeviceBehaviour& b) { b.silentAfterUpdate = true; },
                        "Sent, but the device has not answered since: restart it.", statusRed, "1.05"}),
    [](const testing::TestParamInfo<AfterUpdateCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateControl, AFailureBeforeAnyProgressReturnsToReadyAndASecondClickUpdates)
{
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    behaviour.faults.push_back(faultAt(DeviceStep::start, 0, FaultKind::status, 8));
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    // Ready again, with the engine's own message in black.
    EXPECT_FALSE(UpdateProcessor::getInstance()->hasSucceeded());
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_TRUE(w.midiInputBox.isEnabled());
    EXPECT_TRUE(w.midiOutputBox.isEnabled());
    EXPECT_TRUE(w.skipVersionCheckToggle.isEnabled());
    EXPECT_EQ(w.status(), UpdateProcessor::getInstance()->getMessageText());
    EXPECT_NE(w.status(), "");
    EXPECT_NE(w.status(), "Failed to update!");
    EXPECT_EQ(w.statusColour(), statusBlack);
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), 0.0);
    EXPECT_EQ(backend->getOpenPortCount(), 0);

    // The device no longer refuses: the second click reopens the ports and
    // installs, with no new start-up check in between.
    auto healthy = behaviourFor(fileBlocks);
    device->setBehaviour(healthy);
    const auto versionRequestsBefore = device->getReceived(DeviceStep::version).size();
    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(w.status(), "The update has been completed successfully!");
    EXPECT_EQ(w.statusColour(), statusBlue);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_EQ(device->getReceived(DeviceStep::start).size(), 3u);
    // One version request per block of the update and one per block after
    // it, none for a device check.
    EXPECT_EQ(device->getReceived(DeviceStep::version).size(), versionRequestsBefore + 2 + 2);
    for (const auto& block : fileBlocks)
        EXPECT_EQ(device->readMemory(block.blockOffset, uint32_t(block.data.size())), block.data);
}

TEST_F(UpdateControl, PortsThatCannotBeReopenedAtTheClickShowE02AndStartNothing)
{
    writeStandardFile(1);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();
    const auto receivedBefore = device->getReceived().size();

    backend->setPortsVanished(true);
    clickUpdate();
    pumpMessagesFor(100);

    EXPECT_EQ(w.status(), "Communication Error (E02)");
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_TRUE(w.midiInputBox.isEnabled());
    EXPECT_FALSE(UpdateProcessor::getInstance()->isThreadRunning());
    EXPECT_EQ(device->getReceived().size(), receivedBefore);
}

TEST_F(UpdateControl, DraggingTheBarDuringAnUpdateJumpsBackToTheProgress)
{
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    // The second packet's acknowledgement comes late, so that the progress
    // stands still while the bar is dragged.
    behaviour.faults.push_back(faultAt(DeviceStep::data, 1, FaultKind::delayMs, 1500));
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();
    auto* processor = UpdateProcessor::getInstance();

    clickUpdate();
    ASSERT_TRUE(pumpMessagesUntil([&] { return device->getReceived(DeviceStep::data).size() >= 2; }));
    pumpMessagesFor(100);
    const double progress = processor->getProgress();
    ASSERT_GT(progress, 0.0);
    ASSERT_DOUBLE_EQ(w.progressSlider.getValue(), progress);

    // Listeners added later hear a change first: this one sees where the drag
    // put the bar before the panel puts it back.
    struct DraggedValues : juce::Slider::Listener
    {
        void sliderValueChanged(juce::Slider* slider) override { values.push_back(slider->getValue()); }
        std::vector<double> values;
    } dragged;
    w.progressSlider.addListener(&dragged);
    dragBar(w.progressSlider, float(w.progressSlider.getWidth() - 1));
    w.progressSlider.removeListener(&dragged);
    ASSERT_FALSE(dragged.values.empty());
    EXPECT_DOUBLE_EQ(*std::max_element(dragged.values.begin(), dragged.values.end()),
                     w.progressSlider.getMaximum());
    pumpMessagesFor(50);
    EXPECT_TRUE(processor->isUpdating());
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), processor->getProgress());

    ASSERT_TRUE(waitForUpdateEnd());
    EXPECT_EQ(w.status(), "The update has been completed successfully!");
}

TEST_F(UpdateControl, ActionNamesInOtherLetterCaseOrWithASuffixAreIgnored)
{
    writeStandardFile(1);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();
    auto* bus = AsyncActionBroadcaster::getInstance();
    UpdateProcessor::getInstance()->setProgressRange(100); // stores, and tells the panel
    UpdateProcessor::getInstance()->setProgress(40);
    pumpMessagesFor(50);
    ASSERT_DOUBLE_EQ(w.progressSlider.getValue(), 40.0);
    const double range = w.progressSlider.getMaximum();

    for (const char* name :
         {"finishupdate", "FINISHUPDATE", "FinishUpdate ", "FinishUpdate2", " FinishUpdate", "updateprogress",
          "UpdateProgressRange2", "stateStringUpdated", ""})
        bus->postAction(name);
    pumpMessagesFor(100);

    // A FinishUpdate would have closed the ports and a StateStringUpdated
    // would have emptied the status line.
    EXPECT_EQ(backend->getOpenPortCount(), 2);
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    EXPECT_TRUE(w.updateButton.isEnabled());
    EXPECT_DOUBLE_EQ(w.progressSlider.getMaximum(), range);

    // The exact name is handled.
    bus->postAction(finishUpdateAction);
    pumpMessagesFor(100);
    EXPECT_EQ(backend->getOpenPortCount(), 0);
}

TEST_F(UpdateControl, ProgressFollowsTheProcessorsValuesWithinTheBarsRange)
{
    writeStandardFile(1);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();
    auto* processor = UpdateProcessor::getInstance();

    // Before any range arrives the bar keeps 0 to 10: a larger value is a full bar.
    processor->setProgress(25);
    pumpMessagesFor(50);
    EXPECT_DOUBLE_EQ(w.progressSlider.getMaximum(), 10.0);
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), 10.0);

    // An empty range still leaves a bar that can be drawn and divided by.
    processor->setProgressRange(0);
    processor->setProgress(0);
    pumpMessagesFor(50);
    EXPECT_GT(w.progressSlider.getMaximum(), w.progressSlider.getMinimum());
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), 0.0);

    processor->setProgressRange(2000);
    processor->setProgress(1234);
    pumpMessagesFor(50);
    EXPECT_DOUBLE_EQ(w.progressSlider.getMaximum(), 2000.0);
    EXPECT_DOUBLE_EQ(w.progressSlider.getValue(), 1234.0);
}

// Progress 0, 0, 5 of 20: the third report commits the window to exit, so
// an end without success is a failure in red.
TEST_F(UpdateControl, TheFirstProgressOtherThanZeroMakesAFailedEndFinal)
{
    writeStandardFile(1);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();
    auto* processor = UpdateProcessor::getInstance();

    processor->setProgressRange(20);
    for (int value : {0, 0, 5})
        processor->setProgress(value);
    processor->setMessageText("Packet Number Error");
    AsyncActionBroadcaster::getInstance()->postAction(finishUpdateAction);
    pumpMessagesFor(100);

    EXPECT_EQ(w.status(), "Failed to update!");
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_TRUE(w.updateButton.isEnabled());
}

TEST_F(UpdateControl, SilenceAtTheRunsFirstPacketIsAFailureInRed)
{
    writeStandardFile(2);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    auto& w = widgets();
    // Between the check and the click the first block was installed by other
    // means: it is skipped (progress shown), and the second block's first
    // packet, the run's first, is never answered.
    auto behaviour = behaviourFor(fileBlocks);
    behaviour.installedVersions[1] = {1, 10};
    behaviour.faults.push_back(faultAt(DeviceStep::data, 0, FaultKind::noAnswer));
    device->setBehaviour(behaviour);

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_FALSE(UpdateProcessor::getInstance()->hasSucceeded());
    EXPECT_EQ(w.status(), "Failed to update!");
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    EXPECT_EQ(device->getReceived(DeviceStep::data).size(), 1u) << receivedSteps();
}

TEST_F(UpdateControl, SilenceAtTheFirstPacketBeforeAnyProgressOffersTheUpdateAgain)
{
    writeStandardFile(1);
    auto behaviour = behaviourFor(fileBlocks);
    behaviour.faults.push_back(faultAt(DeviceStep::data, 0, FaultKind::noAnswer));
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    // Not "The update already finished." in blue: the device said nothing.
    EXPECT_FALSE(UpdateProcessor::getInstance()->hasSucceeded());
    EXPECT_EQ(w.status(), "Timeout...");
    EXPECT_EQ(w.statusColour(), statusBlack);
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    EXPECT_EQ(device->getReceived(DeviceStep::data).size(), 1u) << receivedSteps();
}

namespace
{
// A change of the system file on disk after the check: the update must still
// install exactly what the check judged, or nothing, never a mix.
struct Replacement
{
    const char* name;
    bool duringTheUpdate;
    // Replaces the checked file (in folder, named fileName) somehow.
    void (*replace)(const juce::File& checked);
};

SystemFileBlock otherVersion(int index, uint8_t minor, uint8_t fill)
{
    auto block = PanelFixture::standardBlock(index);
    block.versionMinor = minor;
    std::fill(block.data.begin(), block.data.end(), fill);
    return block;
}

void writeBlocks(const juce::File& file, const std::vector<SystemFileBlock>& blocks)
{
    SystemFileWriter writer;
    for (const auto& block : blocks)
        writer.addBlock(block);
    juce::String error;
    ASSERT_TRUE(writer.writeToFile(file, error)) << error;
}

const Replacement replacements[] = {
    {"RenamedOverByAnotherVersion", false,
     [](const juce::File& checked)
     {
         const auto other = checked.getSiblingFile("other.tmp");
         writeBlocks(other, {otherVersion(0, 20, 0x55), otherVersion(1, 20, 0x66)});
         ASSERT_TRUE(other.moveFileTo(checked));
     }},
    {"RewrittenInPlaceWithABadLaterBlock", false,
     [](const juce::File& checked)
     {
         juce::MemoryBlock bytes;
         ASSERT_TRUE(checked.loadFileAsData(bytes));
         // The second block's magic, and a byte of the first block's data.
         static_cast<char*>(bytes.getData())[256 + PanelFixture::blockSize] ^= 0x20;
         static_cast<char*>(bytes.getData())[300] ^= 0x01;
         juce::FileOutputStream out(checked);
         out.setPosition(0);
         out.write(bytes.getData(), bytes.getSize());
     }},
    {"ShortenedDuringTheUpdate", true,
     [](const juce::File& checked)
     {
         const auto other = checked.getSiblingFile("other.tmp");
         writeBlocks(other, {otherVersion(0, 30, 0x77)});
         ASSERT_TRUE(other.moveFileTo(checked));
     }},
    {"DeletedDuringTheUpdate", true, [](const juce::File& checked) { ASSERT_TRUE(checked.deleteFile()); }},
};

class CheckedBytes : public PanelFixture, public testing::WithParamInterface<Replacement>
{
};
} // namespace

TEST_P(CheckedBytes, AFileChangedAfterTheCheckNeverReachesTheDevice)
{
    writeStandardFile(2);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    const auto checked = folder.getChildFile("update_v2.nlb");
    if (!GetParam().duringTheUpdate)
        GetParam().replace(checked);

    clickUpdate();
    if (GetParam().duringTheUpdate)
    {
        // Once the first packet has reached the device.
        for (int i = 0; i < 2000 && device->getReceived(DeviceStep::data).empty(); ++i)
            juce::Thread::sleep(1);
        GetParam().replace(checked);
    }
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(widgets().status(), "The update has been completed successfully!");
    EXPECT_TRUE(device->getProblems().isEmpty()) << device->getProblems().joinIntoString("\n");
    for (const auto& block : fileBlocks)
    {
        EXPECT_EQ(device->readMemory(block.blockOffset, uint32_t(block.data.size())), block.data);
        EXPECT_EQ(device->getInstalledVersion(block.blockCode), (SoftwareVersion{1, 10}));
    }
}

INSTANTIATE_TEST_SUITE_P(Replacements, CheckedBytes, testing::ValuesIn(replacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateControl, TheUpdateTalksToThePortsTheCheckChoseWhereverTheListNowPutsThem)
{
    writeStandardFile(1);
    installDevice(behaviourFor(fileBlocks));
    makePanel();

    // Plugged out and in again behind another device of the same name, which
    // now holds the positions the check saw.
    MidiManager::getInstance()->closePorts();
    auto decoy = std::make_shared<EmulatedDevice>(behaviourFor(fileBlocks));
    std::vector<EmulatedPortBackend::Port> inputs{{"NEL 2ch Audio Device", decoy},
                                                  {"NEL 2ch Audio Device", device}};
    std::vector<EmulatedPortBackend::Port> outputs{{"NEL 2ch Audio Device", decoy},
                                                   {"NEL 2ch Audio Device", device}};
    auto ports = std::make_unique<EmulatedPortBackend>(std::move(inputs), std::move(outputs));
    backend = ports.get();
    setMidiPortBackend(std::move(ports));

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(widgets().status(), "The update has been completed successfully!");
    EXPECT_EQ(device->readMemory(fileBlocks[0].blockOffset, uint32_t(fileBlocks[0].data.size())),
              fileBlocks[0].data);
    EXPECT_TRUE(decoy->getReceived().empty());
}

TEST_F(UpdateControl, PortsOfTheCheckThatAreGoneAtTheClickShowE02AndSendNothing)
{
    writeStandardFile(1);
    installDevice(behaviourFor(fileBlocks));
    makePanel();
    const auto receivedBefore = device->getReceived().size();

    // Another device in its place, at the same position and of the same name.
    MidiManager::getInstance()->closePorts();
    auto other = std::make_shared<EmulatedDevice>(behaviourFor(fileBlocks));
    auto ports = EmulatedPortBackend::forDevice(other);
    backend = ports.get();
    setMidiPortBackend(std::move(ports));

    clickUpdate();
    pumpMessagesFor(100);

    EXPECT_EQ(widgets().status(), "Communication Error (E02)");
    EXPECT_EQ(widgets().updateButton.getButtonText(), "exit");
    EXPECT_FALSE(UpdateProcessor::getInstance()->isThreadRunning());
    EXPECT_TRUE(other->getReceived().empty());
    EXPECT_EQ(device->getReceived().size(), receivedBefore);
}
