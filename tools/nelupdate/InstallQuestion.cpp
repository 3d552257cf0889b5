/*
 * Prompts on standard error, so the question stays out of standard output.
 */
#include "InstallQuestion.h"

#include "StandardStreams.h"

#include <cstdio>

bool askToInstall(const juce::String& what)
{
    std::fprintf(stderr, "Install %s? [y/N] ", what.toRawUTF8());
    return readYesAnswer();
}
