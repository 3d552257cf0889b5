#include "NlbTool.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    juce::String output, errors;
    const int exitCode = NlbTool::run(arguments, output, errors);
    std::fputs(output.toRawUTF8(), stdout);
    std::fputs(errors.toRawUTF8(), stderr);
    return exitCode;
}
