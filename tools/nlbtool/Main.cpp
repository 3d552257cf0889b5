/*
 * Runs one command through NlbTool and prints its collected output, then its errors, once it has
 * finished.
 */
#include "NlbTool.h"
#include "ToolCommandLine.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    const auto arguments = getProgramArguments(argc, argv);
    juce::String output, errors;
    const int exitCode = NlbTool::run(arguments, output, errors);
    std::fputs(output.toRawUTF8(), stdout);
    std::fputs(errors.toRawUTF8(), stderr);
    return exitCode;
}
