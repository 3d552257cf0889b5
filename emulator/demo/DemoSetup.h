#pragma once

#include "DemoOptions.h"
#include "emulator/EmulatedDevice.h"
#include "systemfile/SystemFileBlock.h"

#include <memory>
#include <vector>

class MidiPortBackend;

/** The name of the sample file the demo writes beside its executable. */
extern const char* const demoSystemFileName;

/** The blocks of the sample system file the options ask for. */
std::vector<SystemFileBlock> makeDemoBlocks(const DemoOptions& options);

/** The emulated device for those blocks, with the options' knobs. */
DeviceBehaviour makeDemoBehaviour(const DemoOptions& options, const std::vector<SystemFileBlock>& blocks);

/** The demo's ports: the device's pair, or with --no-device only a port of
    another name. */
std::unique_ptr<MidiPortBackend> makeDemoBackend(const DemoOptions& options,
                                                 std::shared_ptr<EmulatedDevice> device);

/** Writes the sample file into the folder; false with the reason in error. */
bool writeDemoSystemFile(const juce::File& folder, const std::vector<SystemFileBlock>& blocks,
                         juce::String& error);
