#include "DeviceHost.h"

#include "BenchConnection.h"
#include "emulator/EmulatedDevice.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr uint8_t nonCommercialMaker = 0x7D;

/** Passes every message of the device down the pipe to the tool. */
class PipeWriter : public EmulatedDevice::Listener
{
public:
    explicit PipeWriter(int fd) : toTool(fd) {}

    void messageFromDevice(const juce::MidiMessage& message) override
    {
        writeFrame(toTool, message.getRawData(), static_cast<uint32_t>(message.getRawDataSize()));
    }

private:
    int toTool;
};

std::vector<uint8_t> floodMessage(uint32_t size)
{
    // An exclusive message that is no reply: the tool must queue it and nothing more.
    std::vector<uint8_t> bytes(std::max<uint32_t>(size, 3), 0x11);
    bytes.front() = 0xF0;
    bytes[1] = nonCommercialMaker;
    bytes.back() = 0xF7;
    return bytes;
}

void serveRequests(EmulatedDevice& device, int fromTool)
{
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    while (readExactly(fromTool, &size, sizeof(size)))
    {
        if (size == 0)
        {
            uint32_t flood[2] = {};
            if (!readExactly(fromTool, flood, sizeof(flood)))
                return;
            for (uint32_t i = 0; i < flood[0]; ++i)
                device.sendToTool(floodMessage(flood[1]));
            continue;
        }
        bytes.resize(size);
        if (!readExactly(fromTool, bytes.data(), size))
            return;
        device.receiveFromTool(bytes.data(), static_cast<int>(size));
    }
}
} // namespace

DeviceHost::DeviceHost()
{
    int toHost[2] = {-1, -1};
    int fromHost[2] = {-1, -1};
    if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0)
        return;

    // Everything exec needs is made before the fork.
    const std::string program =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    const std::string readArgument = std::to_string(toHost[0]);
    const std::string writeArgument = std::to_string(fromHost[1]);
    const char* arguments[] = {program.c_str(), "--device-host", readArgument.c_str(), writeArgument.c_str(),
                               nullptr};

    pid = ::fork();
    if (pid == 0)
    {
        ::close(toHost[1]);
        ::close(fromHost[0]);
        ::execv(program.c_str(), const_cast<char* const*>(arguments));
        ::_exit(127);
    }

    ::close(toHost[0]);
    ::close(fromHost[1]);
    link->toDevice = toHost[1];
    link->fromDevice = fromHost[0];
}

DeviceHost::~DeviceHost()
{
    // The host's loop ends at the end of its input; its writes end with ours.
    if (link->toDevice >= 0)
        ::close(link->toDevice);
    if (link->fromDevice >= 0)
        ::close(link->fromDevice);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

int DeviceHost::serve(int fromTool, int toTool)
{
    // A tool that has gone makes writes fail, not end the host.
    ::signal(SIGPIPE, SIG_IGN);
    PipeWriter writer(toTool);
    {
        EmulatedDevice device(benchDeviceBehaviour());
        device.addListener(&writer);
        serveRequests(device, fromTool);
        device.waitUntilIdle();
        device.removeListener(&writer);
    }
    ::close(toTool);
    return 0;
}
