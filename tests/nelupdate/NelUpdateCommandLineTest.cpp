// nelupdate writes a request as a command line from the same definition it
// parses: install --all starts each child with what it writes, so a request
// must read back as itself.

#include "NelUpdateCommandLine.h"

#include <gtest/gtest.h>

namespace
{
using Command = NelUpdateRequest::Command;

// Turns requests into argument lists, parses those lists and compares what comes back with the
// request it began from. requestOf makes a base request and applies a case's change to it,
// requestCases gathers the cases, and the parameterised test takes them one at a time. A round
// trip alone would accept a spelling that writer and parser both get wrong, so the last test pins
// the exact words and their order for two requests.
struct RequestCase
{
    // Becomes the end of the test's name, so it must be unique in the list and hold only what
    // GoogleTest allows there: letters, digits and underscores.
    const char* name;
    NelUpdateRequest request;
};

// The command and port are set before change runs, so a case can replace them, as "Rack Unit"
// does. Without a change the test is skipped over, since calling an empty std::function throws.
NelUpdateRequest requestOf(Command command, const std::function<void(NelUpdateRequest&)>& change = {})
{
    NelUpdateRequest request;
    request.command = command;
    request.portText = "NEL 2ch Audio Device";
    if (change)
        change(request);
    return request;
}

std::vector<RequestCase> requestCases()
{
    // The lambdas below hold this by reference. That works because requestOf calls them before it
    // returns and keeps none of them.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
    return {
        {"Ports", requestOf(Command::ports)},
        {"PortsAsJsonOfOtherPorts", requestOf(Command::ports,
                                              [](NelUpdateRequest& r)
                                              {
                                                  r.portText = "Rack Unit";
                                                  r.json = true;
                                              })},
        {"CheckOfAFileWithAnotherLog", requestOf(Command::check,
                                                 [&folder](NelUpdateRequest& r)
                                                 {
                                                     // Spaces in both the folder and the file name: a
                                                     // path cut at a space would not read back equal.
                                                     r.file = folder.getChildFile("a folder/with spaces.nlb");
                                                     r.logFile = folder.getChildFile("run log.txt");
                                                     r.deviceKey = "client 24";
                                                     r.trace = true;
                                                 })},
        {"InstallOfOneDeviceAsAChildIs", requestOf(Command::install,
                                                   [&folder](NelUpdateRequest& r)
                                                   {
                                                       r.file = folder.getChildFile("update.nlb");
                                                       r.deviceKey = "emu2";
                                                       r.yes = true;
                                                       r.json = true;
                                                       r.noVerify = true;
                                                   })},
        {"InstallAllBesideTheProgram", requestOf(Command::install,
                                                 [](NelUpdateRequest& r)
                                                 {
                                                     // No file is set here, so the request read back must
                                                     // hold an empty juce::File too; a default path
                                                     // filled in by the parser would fail the comparison.
                                                     r.all = true;
                                                     r.yes = true;
                                                 })},
    };
}

std::vector<std::string> wordsOf(const juce::StringArray& arguments)
{
    std::vector<std::string> words;
    for (const auto& argument : arguments)
        words.push_back(argument.toStdString());
    return words;
}

class WrittenCommandLine : public testing::TestWithParam<RequestCase>
{
};

TEST_P(WrittenCommandLine, ReadsBackAsTheSameRequest)
{
    const auto& wanted = GetParam().request;
    const auto arguments = writeNelUpdateCommandLine(wanted);

    const auto read = parseNelUpdateCommandLine(arguments);

    // The separator shows where one argument ends and the next begins, which a plain space would
    // hide for paths and port names with spaces.
    SCOPED_TRACE(arguments.joinIntoString(" | "));
    // Stops here on any other kind, printing the parser's error, because the comparisons below
    // need a parsed request.
    ASSERT_EQ(read.kind, NelUpdateCommandLine::Kind::run) << read.error;
    const auto& request = read.request;
    // Compared field by field: a field added to NelUpdateRequest needs a line here as well, or its
    // loss on the way goes unnoticed.
    EXPECT_EQ(request.command, wanted.command);
    EXPECT_EQ(request.file, wanted.file);
    EXPECT_EQ(request.logFile, wanted.logFile);
    EXPECT_EQ(request.portText, wanted.portText);
    EXPECT_EQ(request.deviceKey, wanted.deviceKey);
    EXPECT_EQ(request.all, wanted.all);
    EXPECT_EQ(request.yes, wanted.yes);
    EXPECT_EQ(request.noVerify, wanted.noVerify);
    EXPECT_EQ(request.json, wanted.json);
    EXPECT_EQ(request.trace, wanted.trace);
}

// The case's name replaces the default index, so the first test is
// Requests/WrittenCommandLine.ReadsBackAsTheSameRequest/Ports.
INSTANTIATE_TEST_SUITE_P(Requests, WrittenCommandLine, testing::ValuesIn(requestCases()),
                         [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// The words are the definition's own: the command first, each path one
// argument, a flag its long name alone, and nothing for what a request leaves out.
TEST(WrittenCommandLineWords, AreTheCommandThenTheOptionsTheRequestSets)
{
    const auto file =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("with space.nlb");
    const auto child = requestOf(Command::install,
                                 [&file](NelUpdateRequest& r)
                                 {
                                     r.file = file;
                                     r.deviceKey = "emu1";
                                     r.yes = true;
                                     r.json = true;
                                 });

    // The order is the writer's, not that of the assignments: yes is set before json above, yet
    // --json is expected ahead of --device and --yes.
    EXPECT_EQ(wordsOf(writeNelUpdateCommandLine(child)),
              (std::vector<std::string>{"install", file.getFullPathName().toStdString(), "--port",
                                        "NEL 2ch Audio Device", "--json", "--device", "emu1", "--yes"}));
    EXPECT_EQ(wordsOf(writeNelUpdateCommandLine(requestOf(Command::ports))),
              (std::vector<std::string>{"ports", "--port", "NEL 2ch Audio Device"}));
}
} // namespace
