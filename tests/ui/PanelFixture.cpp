/*
 * Surrounds a real panel with an emulated MIDI device and a temporary application folder. A test
 * typically writes a system file, installs ports, makes the panel, then clicks and waits for the
 * update to end. The file's blocks are kept so that the device can be given matching offsets and
 * sizes. Tear-down undoes this in an order that lets no object outlive what it refers to.
 */
#include "ui/PanelFixture.h"

#include "TestSystemFile.h"
#include "core/ApplicationFolder.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"
#include "support/MessagePump.h"
#include "systemfile/SystemFileWriter.h"

void PanelFixture::SetUp()
{
    // Test processes run side by side: a name no other can pick.
    folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("nel-ui-test-" + juce::Uuid().toString());
    ASSERT_TRUE(!folder.exists() && folder.createDirectory().wasOk());
    setApplicationFolder(folder);
}

void PanelFixture::TearDown()
{
    // An update still running would outlive the test's objects.
    if (UpdateProcessor::getInstance()->isThreadRunning())
        UpdateProcessor::getInstance()->waitForThreadToExit(30000);

    // The widget set holds references into the panel, so it goes first. Messages still queued then
    // run before the ports close.
    panelWidgets.reset();
    panel.reset();
    pumpMessagesFor(10);
    MidiManager::getInstance()->closePorts();
    backend = nullptr;
    setMidiPortBackend(nullptr);
    device.reset();
    folder.deleteRecursively();
}

DeviceBehaviour PanelFixture::standardBehaviour()
{
    DeviceBehaviour behaviour;
    behaviour.productId = {0x10, 0x20, 0x30};
    behaviour.memberId = 0x01;
    behaviour.packetSize = packetSize;
    return behaviour;
}

SystemFileBlock PanelFixture::standardBlock(int index)
{
    std::vector<uint8_t> data;
    // In block 1 the bytes run 13, 20, 27 and so on, wrapping at 256: position 35 gives 258,
    // stored as 2. The index term makes blocks differ at equal positions.
    for (int i = 0; i < blockSize; ++i)
        data.push_back(uint8_t((i * 7 + index * 13) & 0xFF));

    // The engine tests' block of the same product, named and versioned as the window shows it.
    auto block = testBlock(std::move(data), uint32_t(index * blockSize), uint8_t(index + 1));
    block.name = "NEL-2CH";
    block.block = index == 0 ? "MAIN" : "SUB" + std::to_string(index);
    block.versionMinor = 10;
    return block;
}

DeviceBehaviour PanelFixture::behaviourFor(const std::vector<SystemFileBlock>& blocks)
{
    auto behaviour = standardBehaviour();
    for (const auto& block : blocks)
    {
        // The entries are keyed by block code, so of two blocks sharing a code the later one would
        // win. Installed version 1.05 is below the 1.10 of the standard blocks.
        behaviour.installedVersions[block.blockCode] = {1, 5};
        behaviour.blockOffsets[block.blockCode] = block.blockOffset;
        behaviour.blockSizes[block.blockCode] = block.getHeaderDataSize();
    }
    return behaviour;
}

void PanelFixture::writeStandardFile(int blocks)
{
    std::vector<SystemFileBlock> list;
    for (int i = 0; i < blocks; ++i)
        list.push_back(standardBlock(i));
    writeSystemFile("update_v2.nlb", list);
}

void PanelFixture::writeSystemFile(const juce::String& fileName, const std::vector<SystemFileBlock>& blocks)
{
    SystemFileWriter writer;
    for (const auto& block : blocks)
        writer.addBlock(block);

    juce::String error;
    ASSERT_TRUE(writer.writeToFile(folder.getChildFile(fileName), error)) << error;
    // Reached only after a successful write, since a failed ASSERT returns from this function;
    // tests pass these blocks to behaviourFor.
    fileBlocks = blocks;
}

void PanelFixture::installDevice(const DeviceBehaviour& behaviour)
{
    device = std::make_shared<EmulatedDevice>(behaviour);
    auto ports = EmulatedPortBackend::forDevice(device);
    // The plain pointer has to be taken before the move below empties ports. It owns nothing.
    backend = ports.get();
    setMidiPortBackend(std::move(ports));
}

// Each list is matched on its own, so the device can sit behind an input, an output, both or, with
// -1, neither. A port at another position gets a null device.
void PanelFixture::installPorts(const juce::StringArray& inputs, const juce::StringArray& outputs,
                                int deviceInput, int deviceOutput, const DeviceBehaviour& behaviour)
{
    device = std::make_shared<EmulatedDevice>(behaviour);
    std::vector<EmulatedPortBackend::Port> inputPorts;
    std::vector<EmulatedPortBackend::Port> outputPorts;
    for (int i = 0; i < inputs.size(); ++i)
        inputPorts.push_back({inputs[i], i == deviceInput ? device : nullptr});
    for (int i = 0; i < outputs.size(); ++i)
        outputPorts.push_back({outputs[i], i == deviceOutput ? device : nullptr});

    auto ports = std::make_unique<EmulatedPortBackend>(std::move(inputPorts), std::move(outputPorts));
    backend = ports.get();
    setMidiPortBackend(std::move(ports));
}

MainComponent& PanelFixture::makePanel()
{
    panel = std::make_unique<MainComponent>();
    // The set looks up its widgets on construction, so it needs the finished panel.
    panelWidgets = std::make_unique<MainComponentWidgets>(*panel);
    // Let the lists' asynchronous selection notices go out.
    pumpMessagesFor(20);
    return *panel;
}

// triggerClick acts asynchronously, so a temporary listener reports when the click has arrived.
// After five seconds without one, as with a disabled button, the function returns without an
// error.
void PanelFixture::clickUpdate()
{
    auto& button = widgets().updateButton;
    bool clicked = false;
    struct ClickWatch : juce::Button::Listener
    {
        explicit ClickWatch(bool& flag) : seen(flag) {}
        void buttonClicked(juce::Button*) override { seen = true; }
        bool& seen;
    } watch(clicked);

    button.addListener(&watch);
    button.triggerClick();
    pumpMessagesUntil([&] { return clicked; }, 5000);
    // The listener lives on this stack frame and must be removed before it ends.
    button.removeListener(&watch);
}

// The thread can end before the panel has handled its last message, hence the second condition.
// Both can already hold before an update starts, so call clickUpdate first.
bool PanelFixture::waitForUpdateEnd(int timeoutMs)
{
    auto* processor = UpdateProcessor::getInstance();
    return pumpMessagesUntil(
        [&] { return !processor->isThreadRunning() && widgets().updateButton.isEnabled(); }, timeoutMs);
}

// Needs an installed device. A step with a problem carries it in brackets after its name.
juce::String PanelFixture::receivedSteps() const
{
    juce::StringArray steps;
    for (const auto& message : device->getReceived())
        steps.add(juce::String(getDeviceStepName(message.step)) +
                  (message.problem.isEmpty() ? "" : " (" + message.problem + ")"));
    return steps.joinIntoString(", ");
}
