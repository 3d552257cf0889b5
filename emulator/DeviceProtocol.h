#pragma once

#include "emulator/DeviceBehaviour.h"

#include <cstdint>
#include <map>
#include <vector>

/** One message the device sends, some time after the message it answers. */
struct OutgoingMessage
{
    std::vector<uint8_t> bytes;
    /** After the arrival of the message answered. */
    int delayMs = 0;
    /** A device answers in order: what it sends later waits for this message.
        False for an answer that is merely late, which later answers overtake. */
    bool holdsBackLater = true;
    /** Held until the device receives its next message, then sent first. */
    bool awaitsNextMessage = false;
};

/** How the device judged one received message and what it sends back. */
struct DeviceResponse
{
    DeviceStep step = DeviceStep::other;
    int64_t packetNumber = -1;
    juce::String problem;
    int answeredStatus = -1;
    std::vector<OutgoingMessage> messages;
    bool vanish = false;
    /** The update ended with this message and the device restarts: its ports
        go for this many milliseconds once its answers are out; -1: none. */
    int restartMs = -1;
};

/** The device's protocol state and its strict checks, with no threads and
    no locks: EmulatedDevice serialises every call. */
class DeviceProtocol
{
public:
    DeviceProtocol() = default;

    void setBehaviour(const DeviceBehaviour& newBehaviour);
    const DeviceBehaviour& getBehaviour() const { return behaviour; }

    /** Judges one whole message from the tool and builds the answer, faults applied. */
    DeviceResponse handle(const std::vector<uint8_t>& message);

    std::vector<uint8_t> readMemory(uint32_t address, uint32_t length) const;
    uint64_t getWrittenByteCount() const { return writtenCount; }
    SoftwareVersion getInstalledVersion(uint8_t blockCode) const;
    const std::vector<uint8_t>& getPreparationImage() const { return preparationImage; }
    const std::vector<uint8_t>& getPreparationCommand() const { return preparationCommand; }

    static constexpr uint64_t maxSoftwareAreaBytes = 64 * 1024 * 1024;
    static constexpr uint32_t largestPacketSize = 1024;
    static constexpr int oversizedReplyBytes = 1500;

private:
    /** What a step's handler decided, before faults. */
    struct Answer
    {
        juce::String problem;
        int status = -1;
        std::vector<uint8_t> reply;
        std::vector<ProgressReport> progress;
    };

    struct Block
    {
        bool started = false;
        uint8_t code = 0;
        SoftwareVersion version;
        uint32_t packetSize = 0;
        int64_t nextPacket = -1; // -1: the first packet sets the numbering
        bool sizeKnown = false;
        uint64_t bytesExpected = 0;
        uint64_t bytesReceived = 0;
    };

    DeviceStep classify(uint8_t code, const std::vector<uint8_t>& body) const;
    int64_t packetNumberOf(DeviceStep step, const std::vector<uint8_t>& body) const;
    Answer dispatch(DeviceStep step, uint8_t code, const std::vector<uint8_t>& body, bool commit);

    Answer handleIdentity(const std::vector<uint8_t>& body);
    Answer handleVersion(const std::vector<uint8_t>& body);
    Answer handleStart(const std::vector<uint8_t>& body, bool commit);
    Answer handlePacket(const std::vector<uint8_t>& body, bool fill, bool commit);
    Answer handlePreparationStart(DeviceStep step, const std::vector<uint8_t>& body, bool commit);
    Answer handlePreparationImage(const std::vector<uint8_t>& body, bool commit);
    Answer handlePreparationCommand(const std::vector<uint8_t>& body, bool commit);

    bool decodePayload(const std::vector<uint8_t>& body, bool fill, std::vector<uint8_t>& data,
                       Answer& answer);
    bool checkNumbering(int64_t number, Answer& answer) const;
    void writePacket(int64_t number, const std::vector<uint8_t>& data);
    void install(const Block& complete);
    void countAcceptedPacket(DeviceResponse& response);
    std::vector<ProgressReport> progressFor(int packetIndex) const;

    std::vector<Fault> faultsFor(DeviceStep step, int occurrence, int64_t packetNumber) const;
    void applyFaults(const std::vector<Fault>& faults, DeviceResponse& response, Answer& answer) const;
    void schedule(DeviceResponse& response, const Answer& answer, const std::vector<Fault>& faults) const;

    std::vector<uint8_t> header(uint8_t code) const;
    std::vector<uint8_t> statusMessage(int status, const std::string& text, int flags) const;
    Answer refuse(int status, const juce::String& problem) const;
    Answer accept(std::vector<uint8_t> reply) const;
    uint32_t agreedPacketSize() const;

    DeviceBehaviour behaviour;
    std::map<DeviceStep, int> occurrences;
    int acceptedPackets = 0;
    bool updateEnded = false;
    std::map<uint8_t, SoftwareVersion> installed;
    Block block;
    int preparationStage = 0;
    std::vector<uint8_t> preparationImage;
    std::vector<uint8_t> preparationCommand;
    std::vector<uint8_t> memory;
    std::vector<bool> written;
    uint64_t writtenCount = 0;

    JUCE_DECLARE_NON_COPYABLE(DeviceProtocol)
};
