/*
 * Builds the tool's side of the protocol byte by byte and lets a test talk to a device directly,
 * with no port between them. A message made through the tool member goes to send, which hands it
 * to the device and waits until it is idle. The device calls messageFromDevice for what it sends,
 * and take or exchange passes the gathered copies on to the test. The lock guards that list,
 * because the callback need not run on the test's thread.
 */
#include "DeviceHarness.h"

#include <gtest/gtest.h>

// Bits that do not fit into width groups are dropped without notice, so a width of 2 holds at most
// 16383. With width 2, 300 becomes 0x02 0x2C.
void appendNumber(Bytes& out, uint32_t value, int width)
{
    for (int shift = 7 * (width - 1); shift >= 0; shift -= 7)
        out.push_back(static_cast<uint8_t>((value >> shift) & 0x7F));
}

Bytes packed(const Bytes& data)
{
    Bytes out;
    for (size_t group = 0; group < data.size(); group += 7)
    {
        // Kept as an index because the push_backs below may move the buffer. For {0x81, 0x02,
        // 0xFF} the head byte becomes 0x05, followed by 0x01 0x02 0x7F.
        const size_t head = out.size();
        out.push_back(0);
        for (size_t j = 0; j < 7 && group + j < data.size(); ++j)
        {
            const uint8_t byte = data[group + j];
            if (byte & 0x80)
                out[head] = static_cast<uint8_t>(out[head] | (1u << j));
            out.push_back(byte & 0x7F);
        }
    }
    return out;
}

uint8_t checksumOf(const Bytes& packedData)
{
    unsigned sum = 0;
    for (auto byte : packedData)
        sum += byte;
    return static_cast<uint8_t>(sum & 0x7F);
}

Bytes ToolMessages::frame(uint8_t code, const Bytes& body) const
{
    Bytes message{0xF0, 0x7D, 0x23};
    message.insert(message.end(), productId.begin(), productId.end());
    message.push_back(code);
    message.insert(message.end(), body.begin(), body.end());
    message.push_back(0xF7);
    return message;
}

Bytes ToolMessages::reply(uint8_t code, const Bytes& body) const
{
    return frame(code, body);
}

Bytes ToolMessages::identity(int memberId) const
{
    // An id of 0x80 or more does not fit a 7-bit data byte, so the body is then left empty.
    return frame(0x00, memberId < 0x80 ? Bytes{static_cast<uint8_t>(memberId)} : Bytes{});
}

Bytes ToolMessages::version(uint8_t blockCode) const
{
    return frame(0x02, {blockCode});
}

Bytes ToolMessages::start(uint8_t blockCode, uint8_t major, uint8_t minor, uint32_t dataSize,
                          uint32_t packetSize) const
{
    Bytes body{0x00, blockCode};
    if (numberWidth == 4)
    {
        appendNumber(body, 0, 4);
        appendNumber(body, dataSize, 4);
    }
    body.push_back(static_cast<uint8_t>(major | 0x40));
    body.push_back(minor);
    if (numberWidth == 4)
        appendNumber(body, packetSize, 4);
    return frame(0x04, body);
}

Bytes ToolMessages::data(uint32_t number, const Bytes& payload) const
{
    Bytes body;
    appendNumber(body, number, numberWidth);
    const auto packedPayload = packed(payload);
    body.insert(body.end(), packedPayload.begin(), packedPayload.end());
    body.push_back(checksumOf(packedPayload));
    return frame(0x06, body);
}

Bytes ToolMessages::fill(uint32_t number, uint8_t value) const
{
    Bytes body;
    appendNumber(body, number, numberWidth);
    // Two halves keep each byte below 0x80: 0xA5 goes out as 0x0A 0x05.
    body.push_back(static_cast<uint8_t>(value >> 4));
    body.push_back(static_cast<uint8_t>(value & 0x0F));
    return frame(0x08, body);
}

DeviceHarness::DeviceHarness(const DeviceBehaviour& behaviour) : device(behaviour)
{
    tool.productId = behaviour.productId;
    tool.numberWidth = behaviour.protocolCode == 0 ? 2 : 4;
    device.addListener(this);
}

DeviceHarness::~DeviceHarness()
{
    // heard and lock are destroyed before device, so the device must stop calling back first.
    device.removeListener(this);
}

void DeviceHarness::send(const Bytes& message)
{
    device.receiveFromTool(message.data(), (int)message.size());
    // ASSERT leaves only this function; after a timeout the caller still goes on.
    ASSERT_TRUE(device.waitUntilIdle(10000));
}

std::vector<Bytes> DeviceHarness::take()
{
    const std::lock_guard<std::mutex> guard(lock);
    return std::exchange(heard, {});
}

Bytes DeviceHarness::exchange(const Bytes& message)
{
    send(message);
    auto messages = take();
    EXPECT_EQ(messages.size(), 1u);
    return messages.size() == 1 ? messages[0] : Bytes{};
}

void DeviceHarness::messageFromDevice(const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard(lock);
    heard.emplace_back(message.getRawData(), message.getRawData() + message.getRawDataSize());
}
