#pragma once

#include <juce_core/juce_core.h>

/** The folder of the run logs of the updater and its command-line tools, in
    the platform's own place for a user's logs: %LOCALAPPDATA%\NelSystemUpdater\Logs
    on Windows, ~/Library/Logs/NelSystemUpdater on macOS, and on Linux
    $XDG_STATE_HOME/NelSystemUpdater/logs or, when that variable is unset,
    empty or not an absolute path, ~/.local/state/NelSystemUpdater/logs. The
    folder may not exist yet. */
juce::File getLogFolder();

/** The same place for the logs of another program than the product (the
    demo), in its own folder: ownerName replaces "NelSystemUpdater". */
juce::File getLogFolder(const juce::String& ownerName);
