/*
 * Keeps the folder in the process context, where an empty juce::File means not yet looked up;
 * setting an empty one brings the lookup back.
 */
#include "core/ApplicationFolder.h"

#include "core/ProcessContext.h"

juce::File getApplicationFolder()
{
    auto& folder = getProcessContext().applicationFolder;
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory();

    return folder;
}

void setApplicationFolder(const juce::File& folder)
{
    getProcessContext().applicationFolder = folder;
}
