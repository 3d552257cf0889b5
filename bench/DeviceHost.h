#pragma once

#include "PipePortBackend.h"

#include <sys/types.h>

#include <memory>

/** The emulated device in a process of its own, at the other end of a PipeLink. */
class DeviceHost
{
public:
    /** Starts this program again as the device host (its --device-host mode). */
    DeviceHost();
    /** Ends the host: closing the pipes ends its loop. */
    ~DeviceHost();

    bool isRunning() const { return pid > 0; }
    std::shared_ptr<PipeLink> getLink() const { return link; }

    /** The host's side: serves the device over the two descriptors until the
        tool's pipe ends. Returns the process's exit code. */
    static int serve(int fromTool, int toTool);

private:
    pid_t pid = -1;
    std::shared_ptr<PipeLink> link = std::make_shared<PipeLink>();

    JUCE_DECLARE_NON_COPYABLE(DeviceHost)
};
