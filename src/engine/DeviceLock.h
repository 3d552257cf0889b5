#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class DeviceLock;

/** What became of a claim on a device's ports. */
struct DeviceClaim
{
    enum class Status
    {
        taken,         // lock holds the claim
        heldElsewhere, // another copy of the updater (or another claim of this process) holds a port
        failed         // the system refused for another reason, given in failure
    };

    Status status = Status::failed;
    std::unique_ptr<DeviceLock> lock;
    juce::String failure;
};

/** A machine-wide claim on a device's MIDI ports, so that one copy of the
    updater talks to a device at a time: on platforms whose MIDI ports are
    shared, a second copy's requests would reach the device in the middle of
    the first copy's update, and the device's replies would reach both.

    Each port is claimed under a name made of its identifier, as the port
    backend gives it, so that copies using other devices' ports never wait for
    each other. The claim is an object of the operating system that no file
    stands for (an abstract socket name on Linux, a global mutex on Windows):
    no user can pre-create it, point it elsewhere or leave it behind, and it
    ends with the process however the process ends. */
class DeviceLock
{
public:
    /** Claims every port, or none of them. */
    static DeviceClaim claim(const juce::StringArray& portIdentifiers);

    ~DeviceLock();

    /** The machine-wide name under which a port of this identifier is claimed:
        the identifier's plain letters and digits, then a hash of all of it,
        so that any identifier makes a short name fit for any namespace. */
    static juce::String getLockName(const juce::String& portIdentifier);

    const juce::StringArray& getLockNames() const { return names; }

    /** One name's hold, as the platform keeps it. */
    class Hold;

private:
    DeviceLock() = default;

    juce::StringArray names;
    std::vector<std::unique_ptr<Hold>> holds;

    JUCE_DECLARE_NON_COPYABLE(DeviceLock)
};
