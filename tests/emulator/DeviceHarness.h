#pragma once

#include "emulator/EmulatedDevice.h"

#include <condition_variable>
#include <mutex>

using Bytes = std::vector<uint8_t>;

/** Builds the tool's messages by hand, for a device with the given product
    identifier, so that the device is checked against the protocol and not
    against the engine's own builders. */
struct ToolMessages
{
    Bytes productId{0x10, 0x20, 0x30};
    int numberWidth = 2; ///< 2 under protocol 0, 4 under protocol 1

    Bytes frame(uint8_t code, const Bytes& body) const;
    Bytes identity(int memberId = 0x01) const;
    Bytes version(uint8_t blockCode) const;
    /** Protocol 0 layout without sizes; protocol 1 layout when numberWidth is 4. */
    Bytes start(uint8_t blockCode, uint8_t major, uint8_t minor, uint32_t dataSize = 0,
                uint32_t packetSize = 0) const;
    Bytes data(uint32_t number, const Bytes& payload) const;
    Bytes fill(uint32_t number, uint8_t value) const;

    /** The device's reply frame: F0 7D 23, the identifier, the code, the body, F7. */
    Bytes reply(uint8_t code, const Bytes& body) const;
    Bytes status(uint8_t status) const { return reply(0x05, {status}); }
};

/** Appends n as groups of 7 bits, most significant first. */
void appendNumber(Bytes& out, uint32_t value, int width);

/** The protocol's 7-bit packing, written for the tests. */
Bytes packed(const Bytes& data);
uint8_t checksumOf(const Bytes& packedData);

/** A device and what it sends, caught as an input port would. */
class DeviceHarness : private EmulatedDevice::Listener
{
public:
    explicit DeviceHarness(const DeviceBehaviour& behaviour);
    ~DeviceHarness() override;

    /** Sends a message and waits until every answer it causes has gone out. */
    void send(const Bytes& message);
    /** Everything heard so far, taken out. */
    std::vector<Bytes> take();
    /** The single message one request caused, or empty with a failure. */
    Bytes exchange(const Bytes& message);

    EmulatedDevice device;
    ToolMessages tool;

private:
    void messageFromDevice(const juce::MidiMessage& message) override;

    std::mutex lock;
    std::vector<Bytes> heard;
};
