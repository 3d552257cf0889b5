/*
 * Turns what an emulated device recorded into text and files. One text line is built per received
 * message, sent message, problem and installed block version, grouped by kind rather than merged
 * by time. The report writer saves that text first, then dumps device memory up to the furthest
 * block end. The turnaround figure is worked out separately, by pairing requests with sent
 * messages by time.
 */
#include "DeviceReport.h"

namespace
{
juce::String hexBytes(const std::vector<uint8_t>& bytes)
{
    return juce::String::toHexString(bytes.data(), (int)bytes.size()).toUpperCase();
}

// The code byte follows three leading bytes and the product identifier, so a 2-byte identifier
// puts it at index 5. A message too short to hold one gives -1, which no real byte can equal.
int codeOf(const std::vector<uint8_t>& bytes, size_t productIdLength)
{
    const size_t at = 3 + productIdLength;
    return at < bytes.size() ? bytes[at] : -1;
}

juce::String describeReceived(const ReceivedMessage& message, size_t productIdLength)
{
    juce::String line;
    line << "received " << juce::String(message.timeMs, 3) << " ms " << getDeviceStepName(message.step)
         << " code=0x" << juce::String::toHexString(codeOf(message.bytes, productIdLength)).paddedLeft('0', 2)
         << " bytes=" << (int)message.bytes.size() << " packet=" << (juce::int64)message.packetNumber
         << " status=" << message.answeredStatus;
    if (message.problem.isNotEmpty())
        line << " problem=\"" << message.problem << "\"";
    return line << " : " << hexBytes(message.bytes) << "\n";
}

juce::String describeSent(const SentMessage& message)
{
    juce::String line;
    line << "sent " << juce::String(message.timeMs, 3) << " ms " << (message.heard ? "heard" : "unheard")
         << " bytes=" << (int)message.bytes.size() << " : " << hexBytes(message.bytes) << "\n";
    return line;
}
} // namespace

juce::String describeDeviceRecord(const EmulatedDevice& device, const SystemFileLayout& layout)
{
    const size_t productIdLength = device.getBehaviour().productId.size();
    juce::String text;
    for (const auto& message : device.getReceived())
        text << describeReceived(message, productIdLength);
    // Sent messages start after the last received one, so a reader who wants the true sequence has
    // to compare the ms values.
    for (const auto& message : device.getSent())
        text << describeSent(message);
    for (const auto& problem : device.getProblems())
        text << "problem " << problem << "\n";
    for (const auto& block : layout.blocks)
    {
        const auto version = device.getInstalledVersion(block.blockCode);
        text << "installed block=0x" << juce::String::toHexString(block.blockCode).paddedLeft('0', 2)
             << " version=" << juce::String::formatted("%d.%02d", version.major, version.minor) << "\n";
    }
    return text;
}

double getLongestTurnaroundMs(const EmulatedDevice& device, DeviceStep step)
{
    const auto sent = device.getSent();
    double longest = -1.0;
    for (const auto& request : device.getReceived(step))
    {
        // Takes the first sent message not earlier than the request, whatever its kind, which
        // relies on the list being in time order. Requests at 10 and 50 ms with messages sent at
        // 12.5 and 58 ms give 2.5 and 8, so 8 is returned.
        auto answer =
            std::find_if(sent.begin(), sent.end(),
                         [&](const SentMessage& message) { return message.timeMs >= request.timeMs; });
        if (answer != sent.end())
            longest = std::max(longest, answer->timeMs - request.timeMs);
    }
    return longest;
}

bool writeDeviceReport(const EmulatedDevice& device, const SystemFileLayout& layout, const juce::File& prefix,
                       juce::String& error)
{
    // The suffix is appended to the whole name, so a prefix "run.1" gives "run.1.record" and keeps
    // its own dot.
    const auto record = prefix.getSiblingFile(prefix.getFileName() + ".record");
    if (!record.replaceWithText(describeDeviceRecord(device, layout)))
    {
        error = "cannot write " + record.getFullPathName();
        return false;
    }
    if (layout.blocks.empty())
        return true;

    // The minimum is taken in 64 bits because offset plus size can exceed 32 bits; once capped,
    // the cast below loses nothing.
    const auto extent =
        std::min<uint64_t>(layout.getSoftwareAreaExtent(), EmulatedDevice::maxSoftwareAreaBytes);
    const auto memory = device.readMemory(0, (uint32_t)extent);
    const auto image = prefix.getSiblingFile(prefix.getFileName() + ".memory.bin");
    if (!image.replaceWithData(memory.data(), memory.size()))
    {
        error = "cannot write " + image.getFullPathName();
        return false;
    }
    return true;
}
