#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** The steps of the update dialogue as the emulated device tells them apart.
    A fill packet counts as a data packet. */
enum class DeviceStep
{
    identity,     ///< identity request (code 0x00)
    version,      ///< version request (code 0x02)
    start,        ///< start request (code 0x04)
    data,         ///< data packet (0x06) or fill packet (0x08)
    preparation1, ///< the first preparation message (a start request without the version flag)
    preparation2, ///< the packet that follows it: the packed preparation image
    preparation3, ///< the second preparation start request
    preparation4, ///< the closing preparation packet of ten raw bytes
    other         ///< anything the device could not place; never answered
};

/** Readable name of a step, for records and test output. */
const char* getDeviceStepName(DeviceStep step);

/** What goes wrong at a step. Faults that match the same message combine:
    e.g. a delay together with a status code. */
enum class FaultKind
{
    noAnswer,          ///< the message is taken (and recorded) but nothing is sent back
    delayMs,           ///< the answer comes `value` milliseconds later than the usual reply delay
    status,            ///< a status reply with status `value` (1 to 127) and, from 64, `text`
    wrongManufacturer, ///< byte 1 of the answer becomes `value` (default 0x7E)
    wrongProtocolId,   ///< byte 2 of the answer becomes `value` (default 0x24)
    wrongProductId, ///< the first product identifier byte of the answer becomes `value` (default: changed by
                    ///< one)
    wrongCode,      ///< the answer's message code becomes `value` (default 0x7F)
    cutReply,       ///< only the first `value` bytes of the answer are sent, with no end of exclusive
    shortReply,     ///< the answer keeps `value` body bytes after its code and ends properly
    oversizedReply, ///< the answer's body is padded with zero bytes to 1500 bytes in all
    notesBefore,    ///< `value` note messages go out just before the answer (a flood when large)
    foreignSysexBefore, ///< `value` exclusive messages of another maker go out just before the answer
    clockBefore, ///< `value` timing-clock bytes (0xF8) go out just before the answer (a flood when large)
    /// The answer carries the system real-time byte `value` (default 0xF8, timing clock)
    /// in its middle, as a device's MIDI output interleaves real-time bytes into a long
    /// message; several such faults put several bytes in.
    realTimeInside,
    messageBefore, ///< the behaviour's channelMessage goes out just before the answer
    messageAfter,  ///< the behaviour's channelMessage goes out just after the answer
    /// The answer comes `value` milliseconds after the message (default lateReplyMs),
    /// while the answers to later messages keep their own time: it arrives after the
    /// tool's limit, while the tool waits for something else.
    lateReply,
    replyTwice, ///< the answer goes out twice, the second `value` milliseconds after the first (default 0)
    /// The answer goes out as the device receives its next message, just before
    /// that message's own answer: late by however long the tool took to send
    /// again, whatever the machine's load, while later answers keep their own time.
    answerWithTheNext,
    /// The device disappears with the message (which it does not keep): no answer,
    /// its ports cannot be opened, sends go nowhere.
    portsVanish
};

/** One fault: which message it hits and what it does. */
struct Fault
{
    DeviceStep step = DeviceStep::data;
    /** Which occurrence of the step is hit, counted from 0 since the behaviour
        was set (the nth data packet, the nth identity request...); -1: every one. */
    int index = 0;
    /** Data step only: hits only packets that carry this packet number; -1: any. */
    int64_t packetNumber = -1;
    FaultKind kind = FaultKind::noAnswer;
    /** Status code, delay, byte value, count or length, as the kind says; -1: the kind's default. */
    int value = -1;
    /** The device's own text of an extended status (64 to 127), sent byte for byte. */
    std::string text;

    /** Past the longest time the tool waits for any answer (5000 ms). */
    static constexpr int lateReplyMs = 5100;
};

struct SoftwareVersion
{
    uint8_t major = 0;
    uint8_t minor = 0;

    bool operator==(const SoftwareVersion& other) const
    {
        return major == other.major && minor == other.minor;
    }
    bool operator!=(const SoftwareVersion& other) const { return !(*this == other); }
};

/** One write progress report: the device has written `done` of `total` units. */
struct ProgressReport
{
    uint16_t done = 0;
    uint16_t total = 0;
};

/** Reports the device sends while the tool waits for the acknowledgement of
    one data packet, before that acknowledgement. */
struct PacketProgress
{
    /** Which data packet, counted from 0 since the behaviour was set; -1: every one. */
    int packetIndex = -1;
    std::vector<ProgressReport> reports;
};

/** Every knob of the emulated device. Plain data: set it whole, before an
    update starts, with EmulatedDevice::setBehaviour. */
struct DeviceBehaviour
{
    // Identity, as the identity reply announces it.

    /** One, two or three bytes, each below 0x80. Requests must carry exactly these. */
    std::vector<uint8_t> productId{0x10, 0x20, 0x30};
    /** The member identifier; a request that carries another is refused (status 2).
        0x80 or more: the device has none and refuses any request that carries one. */
    uint8_t memberId = 0x01;
    /** 0: 14-bit packet sizes and numbers; 1: 28-bit, and a start request with
        three more fields; 2 or more is announced as given (the tool must refuse it). */
    uint8_t protocolCode = 0;
    /** Announced packet size in bytes, any value (0, or over 1024, included).
        The device takes packets of this size; over 1024 it takes 1024-byte packets,
        the largest any tool sends. Under protocol 1 the size the start request
        names must be one of these. */
    uint32_t packetSize = 256;
    /** Fill packets (code 0x08) are accepted; sets bit 1 of the device flags. */
    bool acceptsFillPackets = false;
    /** Bytes sent after the device flags in the identity reply. */
    std::vector<uint8_t> identityTrailingBytes;

    // Software.

    /** Installed version per block code; a block code not listed has 0.00. A block
        whose packets have all been accepted then holds the version it was started with. */
    std::map<uint8_t, SoftwareVersion> installedVersions;
    /** Where each block's data belongs in the software area, in bytes. When a block
        code is listed, its first packet must carry offset / packet size (else status 5). */
    std::map<uint8_t, uint32_t> blockOffsets;
    /** Size of each block's data under protocol 0, which does not send it; with it
        the device knows when a block is complete. Protocol 1 sends its own. */
    std::map<uint8_t, uint32_t> blockSizes;
    /** Software area bytes no packet has written read as this value. */
    uint8_t erasedValue = 0xFF;

    // Answers.

    /** The start acknowledgement carries a flags byte with bit 0 set. */
    bool deferredWriting = false;
    /** Without deferred writing the start acknowledgement carries a flags byte 0
        (true) or no flags byte at all (false). */
    bool sendZeroFlagsByte = false;
    /** Time between a message's arrival and its answer. */
    int replyDelayMs = 0;
    /** Time between write progress reports, and between the last one and the acknowledgement. */
    int progressIntervalMs = 0;
    std::vector<PacketProgress> writeProgress;

    // Traffic of its own, as a running instrument sends it whatever is asked.

    /** Timing clock (0xF8) every so many milliseconds from the moment the behaviour
        is set (24 a quarter note: 20.8 ms at 120 beats a minute); 0: none. */
    double timingClockIntervalMs = 0.0;
    /** Active sensing (0xFE) every activeSensingIntervalMs from the moment the behaviour is set. */
    bool activeSensing = false;
    static constexpr int activeSensingIntervalMs = 300;
    /** What the messageBefore and messageAfter faults send: by default a controller
        change (volume, channel 1), as a knob of the device sends it. */
    std::vector<uint8_t> channelMessage{0xB0, 0x07, 0x64};

    /** The device is the model that must be prepared: it takes the four fixed
        preparation messages (recognised by the start request without the version
        flag) and answers each with status 0 unless a fault says otherwise. */
    bool needsPreparation = false;

    std::vector<Fault> faults;

    // After the update: once it has accepted the update's last data packet.
    /** Data packets of the update it serves, in all: once it has accepted
        that many since the behaviour was set, the update has ended for it.
        0: it never ends (the knobs below never act). */
    int packetsOfTheUpdate = 0;
    /** A block whose packets have all been accepted keeps the version it had,
        as a device whose memory write failed after it acknowledged each packet. */
    bool keepsOldVersion = false;
    /** Once the update has ended (its last acknowledgement sent), its ports go
        for this many milliseconds, as a device restarts into its new software,
        then come back as new ports (another identifier); -1: it stays. */
    int restartAfterUpdateMs = -1;
    /** Once the update has ended it answers nothing. */
    bool silentAfterUpdate = false;

    /** Whether the device's thread asks for real-time priority, as a device has
        a processor of its own (see EmulatedDevice.cpp); read when the device is
        made. A measurement that pins the tool and the device to the same cores
        turns it off, since a thread at that priority takes the core from the
        tool's own whenever it answers, and the tool's figures would carry it. */
    bool realTimePriority = true;
};
