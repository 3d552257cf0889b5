#include "core/ApplicationFolder.h"

namespace
{
juce::File& applicationFolder()
{
    // A plain static: juce::File owns no framework resource, so it may outlive
    // the framework at process exit.
    static juce::File folder;
    return folder;
}
} // namespace

juce::File getApplicationFolder()
{
    auto& folder = applicationFolder();
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory();

    return folder;
}

void setApplicationFolder(const juce::File& folder)
{
    applicationFolder() = folder;
}
