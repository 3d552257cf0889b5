#pragma once

#include "MeteredPortBackend.h"
#include "emulator/EmulatedDevice.h"
#include "midi/MidiPortBackend.h"

#include <memory>

/** Makes the backend the process's one and opens its first input and output
    through MidiManager, as the product opens the device's ports. Any pair that
    was open is closed first and anything left in the queue is dropped. */
bool connectBackend(std::unique_ptr<MidiPortBackend> backend);

/** connectBackend with one emulated device behind both ports, through a
    MeteredPortBackend whose meter lands in meter when given. */
std::shared_ptr<EmulatedDevice> connectEmulatedDevice(const DeviceBehaviour& behaviour,
                                                      std::shared_ptr<PortMeter>* meter = nullptr);

/** Closes the pair and drops what is queued. */
void disconnectBackend();

/** The device knobs of every benchmark: protocol 1, 1024-byte packets, the
    identity of the benchmark files, answers at once. */
DeviceBehaviour benchDeviceBehaviour();
