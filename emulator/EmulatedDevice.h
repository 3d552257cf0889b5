#pragma once

#include "emulator/DeviceBehaviour.h"
#include "emulator/DeviceRecord.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** The device's side of the update protocol, for tests, the demo and the
    benchmarks.

    The tool's messages arrive through receiveFromTool() on the tool's sending
    thread; the device checks each as a strict device would (framing, maker and
    protocol identifiers, product and member identifiers, code, lengths, 7-bit
    data, checksum, packet numbering and order), records it with what was wrong,
    keeps what it accepted in its software area, and queues its answer. Answers
    go out on the device's own thread, as a real MIDI input thread delivers
    them, to every started listener (the emulated input ports).

    What it does with a faulty message, as a strict device would:
    - not a whole exclusive message, a data byte with bit 7 set, another maker
      or protocol identifier: not for this device, no answer;
    - another product identifier: status 1; a member identifier it lacks: status 2;
    - an unknown code, a wrong length or layout, a start request without the
      version flag or naming another packet size, a fill packet it does not
      accept, malformed packing, packets while the packet size is 0: status 3;
    - a packet before any start request, out of order, beyond its block or
      beyond the software area: status 5; a wrong checksum: status 6.
    A refused packet is not kept. Each problem is in the record, in words.

    Besides its answers it sends what a running instrument sends unasked, as
    the behaviour says: timing clock, active sensing (each a one-byte message
    in the sent record), channel messages, late and repeated answers.

    Thread-safe throughout. Destroying the device stops its thread first; the
    listeners must have detached before (the ports hold the device alive). */
class EmulatedDevice
{
public:
    /** Whoever hears the device's messages (an emulated input port, a bridge to a real port). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Called on the device's thread, one whole message at a time. */
        virtual void messageFromDevice(const juce::MidiMessage& message) = 0;
    };

    explicit EmulatedDevice(DeviceBehaviour behaviour = {});
    ~EmulatedDevice();

    /** Replaces every knob, takes the installed versions from it and restarts
        the occurrence counts of faults and progress reports, and the timing
        clock and active sensing (their first beat one interval from now). The
        software area, the preparation state and the records stay. */
    void setBehaviour(const DeviceBehaviour& behaviour);
    DeviceBehaviour getBehaviour() const;

    /** A whole message from the tool (a MIDI output port's send). */
    void receiveFromTool(const uint8_t* data, int size);
    void receiveFromTool(const juce::MidiMessage& message);

    /** Sends any bytes towards the tool, unasked, after the given delay and
        after everything queued before them (for tests of the tool's input side:
        notes, floods, stray exclusive messages). */
    void sendToTool(std::vector<uint8_t> bytes, int delayMs = 0);

    /** Listeners hear messages once added. removeListener returns only when no
        delivery to that listener is running or will run; so it must not be
        called from inside a delivery. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    /** True once a portsVanish fault has struck or setVanished(true) was called:
        the device's ports cannot be opened and what is sent to it is lost. */
    bool hasVanished() const;
    void setVanished(bool vanished);

    /** True while it restarts after its update (see restartAfterUpdateMs): its
        ports are not listed, cannot be opened, and what is sent to it is lost. */
    bool isRestarting() const;

    /** Counts its restarts: a port opened before the latest one is dead (it
        hears nothing and sends nowhere), as a real device's old ports are. */
    int getPortGeneration() const;

    /** The identifier its ports show the port backend (a new one after each
        restart), which names the
        updater's claim on them. Each device gets one of its own, unique across
        processes, so that tests running side by side never wait for each
        other; two processes given the same one stand for two programs
        sharing one device. Emulated identifiers begin with "emulated-", so
        that the claims' files they leave can be told from the product's. */
    juce::String getPortIdentifier() const;
    void setPortIdentifier(const juce::String& identifier);

    /** Waits until every queued answer has gone out; false on the time limit. */
    bool waitUntilIdle(int timeoutMs = 5000) const;
    /** Waits until the device has received at least count messages; false on the time limit. */
    bool waitForReceivedCount(size_t count, int timeoutMs = 5000) const;

    // Records and state, for assertions.

    std::vector<ReceivedMessage> getReceived() const;
    std::vector<SentMessage> getSent() const;
    /** Received messages of one step, in order. */
    std::vector<ReceivedMessage> getReceived(DeviceStep step) const;
    /** Every problem found, in order of arrival, each prefixed by its step name. */
    juce::StringArray getProblems() const;

    /** Bytes of the software area; never-written bytes read as the erased value. */
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) const;
    /** How many distinct bytes of the software area accepted packets have written. */
    uint64_t getWrittenByteCount() const;
    SoftwareVersion getInstalledVersion(uint8_t blockCode) const;
    /** The decoded image of the second preparation message; empty until it came. */
    std::vector<uint8_t> getPreparationImage() const;
    /** The ten bytes of the fourth preparation message; empty until it came. */
    std::vector<uint8_t> getPreparationCommand() const;

    /** Largest software area the device holds; a packet beyond it is refused (status 5). */
    static constexpr uint64_t maxSoftwareAreaBytes = 64 * 1024 * 1024;
    /** The largest packet any tool sends; devices announcing more take this size. */
    static constexpr uint32_t largestPacketSize = 1024;
    /** The size of an oversized answer. */
    static constexpr int oversizedReplyBytes = 1500;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    // Often owned by the process-wide backend, which lives until the process ends.
    JUCE_DECLARE_NON_COPYABLE(EmulatedDevice)
};
