#pragma once

#include "ui/UpdateSessionServices.h"

/** The session's services as the product has them: the device check with
    the product's trace and the run's log, MidiManager's ports,
    UpdateProcessor's thread and values, and the running application's quit.
    Holds nothing of its own. */
class ProcessSessionServices : public UpdateSessionServices
{
public:
    DeviceCheckOutcome checkDevice() override;
    bool openCheckedPorts(const DeviceCheckOutcome& checked, int inputChoice, int outputChoice) override;
    void startUpdate(std::shared_ptr<const SystemFileImage> image, bool skipVersionCheck) override;
    void closePorts() override;

    bool hasSucceeded() const override;
    UpdateResult getResult() const override;
    juce::String getLogFailure() const override;
    juce::String getLogFailedPath() const override;
    int getProgress() const override;
    bool hasProgressMoved() const override;
    int getProgressRange() const override;
    juce::String getMainText() const override;
    juce::String getMessageText() const override;
    juce::String getReportedVersion() const override;

    void quit() override;
};
