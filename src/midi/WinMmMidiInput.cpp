#ifdef _WIN32

#include "midi/WinMmMidiInput.h"

#include "midi/MidiTrace.h"

#include <windows.h>

#include <mmddk.h>
#include <mmsystem.h>

#include <mutex>
#include <set>
#include <vector>

namespace
{
// How long a closing input waits for the driver to give back its buffers.
constexpr int unprepareAttempts = 50;
constexpr DWORD unprepareRetryMs = 10;

// The inputs whose notifications may still run. WinMM may notify a little
// after a close returns, with the closed input's instance pointer: a
// notification runs only while its input is listed, and under this lock, so
// that removing an input waits for its running notification to end.
// Process-wide, not in the context: the driver calls back with nothing but
// that pointer, on its own thread, whichever context is in use by then.
std::mutex& liveLock()
{
    static std::mutex lock;
    return lock;
}

std::set<const void*>& liveDevices()
{
    static std::set<const void*> devices;
    return devices;
}

// The interface path Windows keeps for a device; empty where the driver has none.
juce::String interfaceNameOf(UINT deviceId)
{
    ULONG size = 0;
    WCHAR name[512] = {};
    const auto handle = (HMIDIIN)(UINT_PTR)deviceId;
    if (midiInMessage(handle, DRV_QUERYDEVICEINTERFACESIZE, (DWORD_PTR)&size, 0) != MMSYSERR_NOERROR ||
        !juce::isPositiveAndBelow(size, (ULONG)sizeof(name)) ||
        midiInMessage(handle, DRV_QUERYDEVICEINTERFACE, (DWORD_PTR)name, sizeof(name)) != MMSYSERR_NOERROR)
        return {};
    name[juce::numElementsInArray(name) - 1] = 0;
    return juce::String(name);
}

// The WinMM device whose identifier is the one JUCE lists: its interface path,
// or its name where it has none, numbered "-2", "-3"... where two are alike.
bool findDevice(const juce::String& identifier, UINT& deviceId)
{
    juce::StringArray identifiers;
    std::vector<UINT> deviceIds;
    const UINT count = midiInGetNumDevs();
    for (UINT i = 0; i < count; ++i)
    {
        MIDIINCAPSW caps = {};
        if (midiInGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        caps.szPname[MAXPNAMELEN - 1] = 0;
        const auto path = interfaceNameOf(i);
        identifiers.add(path.isNotEmpty() ? path : juce::String(caps.szPname));
        deviceIds.push_back(i);
    }
    identifiers.appendNumbersToDuplicates(false, false, juce::CharPointer_UTF8("-"),
                                          juce::CharPointer_UTF8(""));

    const int index = identifiers.indexOf(identifier);
    if (index < 0)
        return false;
    deviceId = deviceIds[(size_t)index];
    return true;
}

void traceFailure(const char* call, MMRESULT result)
{
    writeMidiTraceLine("[Input] " + std::string(call) + " failed: " + std::to_string(result));
}
} // namespace

//==============================================================================
struct WinMmMidiInput::Device
{
    HMIDIIN handle = nullptr;
    WinMmInputHandler* handler = nullptr;
    MIDIHDR headers[WinMmInputHandler::bufferCount] = {};
    char data[WinMmInputHandler::bufferCount][WinMmInputHandler::bufferSize] = {};
    bool prepared = false;

    static void CALLBACK notify(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR first, DWORD_PTR)
    {
        const std::lock_guard<std::mutex> scope(liveLock());
        if (liveDevices().count((const void*)instance) != 0)
            reinterpret_cast<Device*>(instance)->dispatch(message, first);
    }

    void dispatch(UINT message, DWORD_PTR first)
    {
        if (message == MIM_DATA || message == MIM_MOREDATA)
            handler->shortData((uint32_t)first);
        else if (message == MIM_ERROR)
            handler->shortError((uint32_t)first);
        else if (message == MIM_LONGDATA || message == MIM_LONGERROR)
            buffer(message, reinterpret_cast<const MIDIHDR*>(first));
    }

    void buffer(UINT message, const MIDIHDR* header)
    {
        const auto index = (int)header->dwUser;
        if (!juce::isPositiveAndBelow(index, WinMmInputHandler::bufferCount) || header != &headers[index])
            return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(header->lpData);
        const auto count = (size_t)std::min(header->dwBytesRecorded, header->dwBufferLength);
        if (message == MIM_LONGDATA)
            handler->longData(index, bytes, count);
        else
            handler->longError(index, bytes, count);
    }
};

//==============================================================================
std::unique_ptr<MidiInputPort> WinMmMidiInput::open(const juce::String& identifier,
                                                    juce::MidiInputCallback& callback)
{
    UINT deviceId = 0;
    if (!findDevice(identifier, deviceId))
        return nullptr;

    std::unique_ptr<WinMmMidiInput> input(new WinMmMidiInput(callback));
    auto* device = input->device.get();
    {
        const std::lock_guard<std::mutex> scope(liveLock());
        liveDevices().insert(device);
    }
    const auto result = midiInOpen(&device->handle, deviceId, (DWORD_PTR)&Device::notify, (DWORD_PTR)device,
                                   CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR)
    {
        device->handle = nullptr;
        return nullptr;
    }
    return input;
}

WinMmMidiInput::WinMmMidiInput(juce::MidiInputCallback& callback)
    : device(std::make_unique<Device>()), handler(callback, [this](int buffer) { addBuffer(buffer); })
{
    device->handler = &handler;
}

WinMmMidiInput::~WinMmMidiInput()
{
    {
        const std::lock_guard<std::mutex> scope(liveLock());
        liveDevices().erase(device.get());
    }
    handler.stop();
    if (device->handle == nullptr)
        return;

    // A reset marks every queued buffer done; only then may they be unprepared.
    midiInReset(device->handle);
    midiInStop(device->handle);
    if (device->prepared)
        for (auto& header : device->headers)
            for (int attempt = 0; attempt < unprepareAttempts; ++attempt)
            {
                if (midiInUnprepareHeader(device->handle, &header, sizeof(header)) != MIDIERR_STILLPLAYING)
                    break;
                Sleep(unprepareRetryMs);
            }
    midiInClose(device->handle);
}

void WinMmMidiInput::start()
{
    if (device->handle == nullptr || device->prepared)
        return;

    for (int i = 0; i < WinMmInputHandler::bufferCount; ++i)
    {
        auto& header = device->headers[i];
        header.lpData = device->data[i];
        header.dwBufferLength = WinMmInputHandler::bufferSize;
        header.dwUser = (DWORD_PTR)i;
        midiInPrepareHeader(device->handle, &header, sizeof(header));
    }
    device->prepared = true;
    handler.start();
    for (int i = 0; i < WinMmInputHandler::bufferCount; ++i)
        addBuffer(i);

    const auto result = midiInStart(device->handle);
    if (result != MMSYSERR_NOERROR)
        traceFailure("midiInStart", result);
}

void WinMmMidiInput::addBuffer(int buffer)
{
    auto& header = device->headers[buffer];
    header.dwBytesRecorded = 0;
    const auto result = midiInAddBuffer(device->handle, &header, sizeof(header));
    if (result != MMSYSERR_NOERROR)
        traceFailure("midiInAddBuffer", result);
}

#endif
