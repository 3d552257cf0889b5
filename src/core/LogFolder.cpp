/*
 * Builds the path of a log folder from the platform's base folder and an owner's name, without
 * creating anything on disk. The overload without a name passes the product's.
 */
#include "core/LogFolder.h"

namespace
{
const char* const productFolderName = "NelSystemUpdater";

#if !JUCE_WINDOWS
juce::File getHomeFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}
#endif
} // namespace

juce::File getLogFolder()
{
    return getLogFolder(productFolderName);
}

juce::File getLogFolder(const juce::String& ownerName)
{
#if JUCE_WINDOWS
    const auto localAppData = juce::SystemStats::getEnvironmentVariable("LOCALAPPDATA", {});
    // An unset or relative LOCALAPPDATA falls back to the folder that the system itself reports.
    const auto base = juce::File::isAbsolutePath(localAppData)
                          ? juce::File(localAppData)
                          : juce::File::getSpecialLocation(juce::File::windowsLocalAppData);
    return base.getChildFile(ownerName).getChildFile("Logs");
#elif JUCE_MAC
    return getHomeFolder().getChildFile("Library/Logs").getChildFile(ownerName);
#else
    // A relative value is to be ignored, as the XDG base directory rules say.
    const auto stateHome = juce::SystemStats::getEnvironmentVariable("XDG_STATE_HOME", {});
    const auto base = juce::File::isAbsolutePath(stateHome) ? juce::File(stateHome)
                                                            : getHomeFolder().getChildFile(".local/state");
    // With XDG_STATE_HOME set to /var/state and the owner Demo, this gives /var/state/Demo/logs.
    return base.getChildFile(ownerName).getChildFile("logs");
#endif
}
