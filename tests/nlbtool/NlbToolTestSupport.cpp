/*
 * Each test gets a folder that nlbtool, run in-process, resolves relative names against; the
 * string form of run only splits its line and passes on to the array form.
 */
#include "NlbToolTestSupport.h"

#include "NlbTool.h"

NlbToolFolder::NlbToolFolder()
    : folder(juce::File::createTempFile("nlbtool")), previous(juce::File::getCurrentWorkingDirectory())
{
    folder.createDirectory();
    folder.setAsCurrentWorkingDirectory();
}

NlbToolFolder::~NlbToolFolder()
{
    // Steps out first, since Windows refuses to delete a current directory.
    previous.setAsCurrentWorkingDirectory();
    folder.deleteRecursively();
}

NlbToolFolder::Result NlbToolFolder::run(const juce::String& commandLine) const
{
    juce::StringArray arguments;
    arguments.addTokens(commandLine, " ", "");
    arguments.removeEmptyStrings();
    return run(arguments);
}

NlbToolFolder::Result NlbToolFolder::run(const juce::StringArray& arguments) const
{
    Result result;
    result.exitCode = NlbTool::run(arguments, result.output, result.errors);
    return result;
}
