/*
 * Sends one identity and one version request to a throwaway device and waits for a message after
 * each, so that the code behind both exchanges has run before it is timed.
 */
#include "DeviceWarmUp.h"

#include "emulator/EmulatedDevice.h"

namespace
{
constexpr int answerTimeLimitMs = 2000;

class AnswerCounter : public EmulatedDevice::Listener
{
public:
    void messageFromDevice(const juce::MidiMessage&) override { answered.signal(); }

    juce::WaitableEvent answered;
};

std::vector<uint8_t> request(const DeviceBehaviour& behaviour, uint8_t code, int body)
{
    std::vector<uint8_t> bytes{0xF0, 0x7D, 0x23};
    bytes.insert(bytes.end(), behaviour.productId.begin(), behaviour.productId.end());
    // Product identifier 01, code 0x02 and body 5 give F0 7D 23 01 02 05 F7; a negative body
    // leaves that byte out.
    bytes.push_back(code);
    if (body >= 0)
        bytes.push_back((uint8_t)body);
    bytes.push_back(0xF7);
    return bytes;
}
} // namespace

bool warmUpDeviceCode(const DeviceBehaviour& behaviour)
{
    DeviceBehaviour quiet = behaviour;
    quiet.faults.clear();
    quiet.replyDelayMs = 0;
    // Only answers count; a clock beat would pass for one.
    quiet.timingClockIntervalMs = 0.0;
    quiet.activeSensing = false;
    EmulatedDevice scratch(quiet);
    AnswerCounter counter;
    scratch.addListener(&counter);

    // A data byte inside a SysEx message must stay below 0x80, so a larger member identifier is
    // left out of the request.
    const int member = behaviour.memberId < 0x80 ? behaviour.memberId : -1;
    const int blockCode = behaviour.blockOffsets.empty() ? 0 : behaviour.blockOffsets.begin()->first;
    bool answered = true;
    for (const auto& message : {request(behaviour, 0x00, member), request(behaviour, 0x02, blockCode)})
    {
        scratch.receiveFromTool(juce::MidiMessage(message.data(), (int)message.size()));
        // The wait stands first in the condition so that the second request is still waited for
        // when the first went unanswered.
        answered = counter.answered.wait(answerTimeLimitMs) && answered;
    }
    // The counter is declared after the device and so is destroyed before it; without this the
    // device would hold a dangling listener.
    scratch.removeListener(&counter);
    return answered;
}
