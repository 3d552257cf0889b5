#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** A machine-wide claim on a device's MIDI ports, so that one copy of the
    updater talks to a device at a time: on platforms whose MIDI ports are
    shared, a second copy's requests would reach the device in the middle of
    the first copy's update, and the device's replies would reach both.

    Each port is claimed under a name made of its identifier, as the port
    backend gives it, so that copies using other devices' ports never wait for
    each other. The claim lasts as long as the object; the operating system
    ends it when the process ends. */
class DeviceLock
{
public:
    /** Claims every port; null, claiming none, when another copy of the
        updater, or another lock of this process, holds any of them. */
    static std::unique_ptr<DeviceLock> take(const juce::StringArray& portIdentifiers);

    ~DeviceLock();

    /** The machine-wide name under which a port of this identifier is claimed:
        the identifier's plain letters and digits, then a hash of all of it,
        so that any identifier makes a short name fit for a file. */
    static juce::String getLockName(const juce::String& portIdentifier);

    const juce::StringArray& getLockNames() const { return names; }

private:
    DeviceLock() = default;

    juce::StringArray names;
    std::vector<std::unique_ptr<juce::InterProcessLock>> locks;

    JUCE_DECLARE_NON_COPYABLE(DeviceLock)
};
