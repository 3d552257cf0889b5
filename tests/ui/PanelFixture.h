#pragma once

#include "emulator/EmulatedPortBackend.h"
#include "systemfile/SystemFileBlock.h"
#include "ui/MainComponent.h"
#include "ui/MainComponentWidgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** A MainComponent with the emulated device behind its ports and a system
    file in a folder of the test's own, which the test removes at its end. */
class PanelFixture : public ::testing::Test
{
public:
    static constexpr int blockSize = 1024;
    static constexpr int packetSize = 256;

    void SetUp() override;
    void TearDown() override;

    /** The device the standard file is for, at version 1.05 on every block. */
    static DeviceBehaviour standardBehaviour();
    /** Block index of the standard file (code index + 1, version 1.10). */
    static SystemFileBlock standardBlock(int index);
    /** The standard file of the given number of blocks, as "update_v2.nlb". */
    void writeStandardFile(int blocks = 2);
    void writeSystemFile(const juce::String& fileName, const std::vector<SystemFileBlock>& blocks);
    /** The standard device's behaviour with the blocks' offsets and sizes. */
    static DeviceBehaviour behaviourFor(const std::vector<SystemFileBlock>& blocks);

    /** One input and one output named as the device's, both of the device. */
    void installDevice(const DeviceBehaviour& behaviour);
    /** Ports with these names; those whose positions are listed belong to the device. */
    void installPorts(const juce::StringArray& inputs, const juce::StringArray& outputs, int deviceInput,
                      int deviceOutput, const DeviceBehaviour& behaviour);

    MainComponent& makePanel();
    MainComponentWidgets& widgets() { return *panelWidgets; }

    /** The steps the device received, in order, for failure messages. */
    juce::String receivedSteps() const;

    /** Clicks "update" as the user does and waits until the click has been handled. */
    void clickUpdate();
    /** Waits until the update thread has ended and "FinishUpdate" has been shown. */
    bool waitForUpdateEnd(int timeoutMs = 20000);

    juce::File folder;
    std::vector<SystemFileBlock> fileBlocks;
    std::shared_ptr<EmulatedDevice> device;
    EmulatedPortBackend* backend = nullptr;
    std::unique_ptr<MainComponent> panel;
    std::unique_ptr<MainComponentWidgets> panelWidgets;
};

/** The colours the status line takes. */
const juce::Colour statusRed(0xffff0000);
const juce::Colour statusBlack(0xff000000);
const juce::Colour statusBlue(0xff0000ff);
