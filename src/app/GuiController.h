#pragma once

#include "core/Singleton.h"

#include <juce_events/juce_events.h>

#include <memory>

class MainWindow;

/** Owns the program's one main window and creates it on the first request. */
class GuiController : public Singleton<GuiController>
{
public:
    GuiController();
    ~GuiController() override;

    /** Creates the window if there is none, brings it to the front and lays it out. */
    void showMainWindow();

    /** Deletes the window at shutdown, before the framework goes away. */
    void deleteMainWindow();

private:
    std::unique_ptr<MainWindow> mainWindow;

    // Lives until the process ends by design, so it carries no leak detector.
    JUCE_DECLARE_NON_COPYABLE(GuiController)
};
