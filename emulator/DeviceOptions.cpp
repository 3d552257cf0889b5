#include "emulator/DeviceOptions.h"

namespace
{
// Every number the device sends travels in 7-bit bytes.
constexpr int maxVersionPart = 127;
constexpr int minPacketSize = 16;
constexpr int maxPacketSize = 1024;
constexpr int maxReplyDelayMs = 2000;
constexpr int maxPacketIndex = 1 << 20;
// More digits than this could overflow an int.
constexpr int maxDigits = 9;

// Status the device answers a refused step with: "Hardware Error".
constexpr int refusalStatus = 8;
// The start-up check asks once for the identity and once for the version, so
// the update's first ones are the second of each.
constexpr int firstUpdateOccurrence = 1;

const std::pair<const char*, DeviceStep> failSteps[] = {{"identity", DeviceStep::identity},
                                                        {"version", DeviceStep::version},
                                                        {"start", DeviceStep::start},
                                                        {"packet", DeviceStep::data}};

bool isFailStep(const juce::String& step)
{
    for (const auto& entry : failSteps)
        if (step == entry.first)
            return true;
    return false;
}

bool parseValue(const juce::String& option, const juce::String& value, DeviceOptions& options)
{
    if (option == "--installed-version")
        return parseOptionVersion(value, options.installed);
    if (option == "--protocol")
        return parseOptionNumber(value, 0, 1, options.protocol);
    if (option == "--packet-size")
        return parseOptionNumber(value, minPacketSize, maxPacketSize, options.packetSize);
    if (option == "--fail-packet")
        return parseOptionNumber(value, 0, maxPacketIndex, options.failPacket);
    if (option == "--reply-delay")
        return parseOptionNumber(value, 0, maxReplyDelayMs, options.replyDelayMs);
    if (option == "--fail-at")
    {
        options.failStep = value;
        return isFailStep(value);
    }
    return false;
}

Fault refusal(const DeviceOptions& options)
{
    Fault fault;
    fault.kind = FaultKind::status;
    fault.value = refusalStatus;
    for (const auto& [name, step] : failSteps)
        if (options.failStep == name)
            fault.step = step;
    if (fault.step == DeviceStep::data)
        fault.index = options.failPacket;
    else if (fault.step == DeviceStep::start)
        fault.index = 0;
    else
        fault.index = firstUpdateOccurrence;
    return fault;
}

Fault delay(DeviceStep step, int index, int delayMs)
{
    Fault fault;
    fault.step = step;
    fault.index = index;
    fault.kind = FaultKind::delayMs;
    fault.value = delayMs;
    return fault;
}

// Every answer comes late except the start-up check's identity answer, which
// the tool awaits for only 10 ms: with it late, no update could start.
void addReplyDelays(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    if (options.replyDelayMs == 0)
        return;
    for (int block = 0; block < update.identityRequests; ++block)
        behaviour.faults.push_back(
            delay(DeviceStep::identity, firstUpdateOccurrence + block, options.replyDelayMs));
    for (auto step : {DeviceStep::version, DeviceStep::start, DeviceStep::data})
        behaviour.faults.push_back(delay(step, -1, options.replyDelayMs));
}

// The device writes a block once it has all of it: the reports come while the
// tool waits for the acknowledgement of the block's last packet.
void addWriteReports(const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    behaviour.progressIntervalMs = update.writeReportIntervalMs;
    int sent = 0;
    for (int packets : update.packetsPerBlock)
    {
        sent += packets;
        PacketProgress progress;
        progress.packetIndex = sent - 1;
        for (uint16_t done = 1; done <= update.writeReportsPerBlock; ++done)
            progress.reports.push_back({done, update.writeReportsPerBlock});
        behaviour.writeProgress.push_back(progress);
    }
}
} // namespace

bool parseOptionNumber(const juce::String& text, int low, int high, int& value)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > maxDigits)
        return false;

    value = text.getIntValue();
    return value >= low && value <= high;
}

bool parseOptionVersion(const juce::String& text, SoftwareVersion& version)
{
    int major = 0;
    int minor = 0;
    if (!text.containsChar('.') ||
        !parseOptionNumber(text.upToFirstOccurrenceOf(".", false, false), 0, maxVersionPart, major) ||
        !parseOptionNumber(text.fromFirstOccurrenceOf(".", false, false), 0, maxVersionPart, minor))
        return false;

    version = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
    return true;
}

bool parseDeviceCommandLine(const juce::StringArray& arguments, DeviceOptions& options,
                            const OwnOptionReaders& own, juce::String& error)
{
    const auto takesFlag = [&](const juce::String& option)
    {
        if (option == "--deferred-writing")
        {
            options.deferredWriting = true;
            return true;
        }
        return own.flag && own.flag(option);
    };
    const auto takesValue = [&](const juce::String& option, const juce::String& value)
    { return parseValue(option, value, options) || (own.value && own.value(option, value)); };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (takesFlag(option))
            continue;
        if (hasValue && takesValue(option, arguments[i + 1]))
        {
            ++i;
            continue;
        }
        error = "unknown option or bad value: " + option + (hasValue ? " " + arguments[i + 1] : "");
        return false;
    }

    if (options.failStep == "packet" && options.failPacket < 0)
        options.failPacket = 0;
    return true;
}

juce::String getDeviceOptionsUsage(const DeviceOptions& defaults)
{
    return juce::String::formatted(
        "  --installed-version M.mm  version the device runs, for every block (default %d.%02d)\n"
        "  --protocol 0|1            the device's protocol code (default %d)\n"
        "  --packet-size N           bytes per packet the device asks for, %d..%d (default %d)\n"
        "  --deferred-writing        the device writes after the transfer and reports its writing\n"
        "  --fail-at STEP            the device refuses a step of the update with \"Hardware Error\":\n"
        "                            identity, version, start or packet\n"
        "  --fail-packet N           with --fail-at packet: which packet, counted from 0 (default 0)\n"
        "  --reply-delay MS          the device waits this long before each reply but the start-up\n"
        "                            check's identity answer, 0..%d (default %d)\n",
        defaults.installed.major, defaults.installed.minor, defaults.protocol, minPacketSize, maxPacketSize,
        defaults.packetSize, maxReplyDelayMs, defaults.replyDelayMs);
}

void applyDeviceOptions(const DeviceOptions& options, const ServedUpdate& update, DeviceBehaviour& behaviour)
{
    behaviour.protocolCode = static_cast<uint8_t>(options.protocol);
    behaviour.packetSize = static_cast<uint32_t>(options.packetSize);
    behaviour.deferredWriting = options.deferredWriting;
    if (options.deferredWriting)
        addWriteReports(update, behaviour);
    addReplyDelays(options, update, behaviour);
    if (options.failStep.isNotEmpty())
        behaviour.faults.push_back(refusal(options));
}
