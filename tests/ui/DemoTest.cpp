// The demo's options: each makes the device and the sample file it promises,
// as the panel shows them in a whole run; and nothing else is taken.

#include "ui/PanelFixture.h"

#include "DemoSetup.h"
#include "engine/UpdateProcessor.h"

namespace
{
// How a demo run is expected to end. The test clicks "update" for installed, ready and failed
// only; the other two return before the click.
enum class Outcome
{
    installed,        // "update", then the success text in blue
    ready,            // "update", then Ready again with the engine's refusal text
    failed,           // "update", then "Failed to update!" in red
    alreadyInstalled, // no update offered
    noDevicePort      // E01
};

struct DemoCase
{
    const char* name;
    const char* arguments;
    Outcome outcome;
};

// googletest prints a failing case's parameter through this; without it the struct would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const DemoCase& c)
{
    return out << c.name;
}

// Options a row leaves out keep their defaults. SameVersionInstalled relies on that: the file's
// default version is 1.10, so an installed 1.10 leaves nothing to update.
const DemoCase demoCases[] = {
    {"Defaults", "", Outcome::installed},
    {"ProtocolOne", "--protocol 1", Outcome::installed},
    {"LargestPackets", "--packet-size 1024 --block-size 4096", Outcome::installed},
    {"DeferredWriting", "--deferred-writing --blocks 2", Outcome::installed},
    {"OneBlock", "--blocks 1 --block-size 512", Outcome::installed},
    {"SameVersionInstalled", "--installed-version 1.10", Outcome::alreadyInstalled},
    {"NewerFileVersionThanInstalled", "--installed-version 2.00 --file-version 2.01", Outcome::installed},
    {"RefusedIdentity", "--fail-at identity", Outcome::ready},
    {"RefusedVersion", "--fail-at version", Outcome::ready},
    {"RefusedStart", "--fail-at start", Outcome::ready},
    {"RefusedPacket", "--fail-at packet --fail-packet 40", Outcome::failed},
    {"NoDevice", "--no-device", Outcome::noDevicePort},
};

// WithParamInterface adds only the parameter, because the fixture already brings googletest's Test
// base.
class DemoRun : public PanelFixture, public ::testing::WithParamInterface<DemoCase>
{
};
} // namespace

TEST_P(DemoRun, OptionsMakeTheDeviceAndFileTheyPromise)
{
    const auto& c = GetParam();
    DemoOptions options;
    juce::String error;
    // No pace: the test needs no time to watch it.
    auto arguments = juce::StringArray::fromTokens(juce::String(c.arguments) + " --reply-delay 0", " ", "");
    // The Defaults row has no arguments, so its joined text begins with a space and yields an
    // empty first token, which must go before parsing.
    arguments.removeEmptyStrings();
    ASSERT_TRUE(parseDemoOptions(arguments, options, error)) << error;

    const auto blocks = makeDemoBlocks(options);
    ASSERT_TRUE(writeDemoSystemFile(folder, blocks, error)) << error;
    device = std::make_shared<EmulatedDevice>(makeDemoBehaviour(options, blocks));
    // The backend has to be in place before makePanel, which runs the device check: the labels are
    // read straight after it.
    setMidiPortBackend(makeDemoBackend(options, device));
    makePanel();
    auto& w = widgets();

    if (c.outcome == Outcome::noDevicePort)
    {
        EXPECT_EQ(w.status(), "Communication Error (E01)");
        return;
    }
    EXPECT_EQ(w.targetDeviceLabel.getText(), "NEL 2ch Demo");
    // The minor number is padded to two digits, so --file-version 2.01, held as major 2 and minor
    // 1, is expected as "2.01".
    EXPECT_EQ(w.latestVersionLabel.getText(),
              juce::String::formatted("%d.%02d", options.fileVersion.major, options.fileVersion.minor));
    if (c.outcome == Outcome::alreadyInstalled)
    {
        EXPECT_EQ(w.status(), "This version is already installed.");
        EXPECT_EQ(w.updateButton.getButtonText(), "exit");
        return;
    }

    ASSERT_EQ(w.updateButton.getButtonText(), "update") << w.status();
    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd(60000));

    switch (c.outcome)
    {
    case Outcome::installed:
        EXPECT_EQ(w.status(), "The update has been completed successfully!");
        EXPECT_EQ(w.statusColour(), statusBlue);
        EXPECT_TRUE(device->getProblems().isEmpty()) << device->getProblems().joinIntoString("\n");
        // The success text alone would not show that the data arrived, so each block is read back
        // from the device's memory at its own offset and its version compared too.
        for (const auto& block : blocks)
        {
            EXPECT_EQ(device->readMemory(block.blockOffset, uint32_t(block.data.size())), block.data);
            EXPECT_EQ(device->getInstalledVersion(block.blockCode), options.fileVersion);
        }
        break;
    case Outcome::ready:
        EXPECT_EQ(w.updateButton.getButtonText(), "update");
        EXPECT_TRUE(w.status().contains("Hardware Error")) << w.status();
        EXPECT_EQ(w.statusColour(), statusBlack);
        break;
    case Outcome::failed:
        EXPECT_EQ(w.status(), "Failed to update!");
        EXPECT_EQ(w.statusColour(), statusRed);
        EXPECT_EQ(w.updateButton.getButtonText(), "exit");
        // Packets count from 0: a refusal of packet 40 comes after packets 0 to 40 have arrived,
        // which makes 41. A higher count would mean that sending went on, or was tried again,
        // after the refusal.
        EXPECT_EQ(device->getReceived(DeviceStep::data).size(), 41u);
        break;
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, DemoRun, ::testing::ValuesIn(demoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The device's options' ranges are the shared parser's (tests/emulator/DeviceOptionsTest.cpp).
TEST(DemoOptions, WrongOptionsAndValuesAreRefused)
{
    for (const char* arguments :
         {"--file-version .5", "--file-version 1", "--blocks 0", "--blocks 9", "--block-size 1000",
          "--block-size 8", "--bogus", "update", "--port-name X"})
    {
        // Made afresh for each line, so that an error text left by the line before cannot satisfy
        // the check below.
        DemoOptions options;
        juce::String error;
        auto list = juce::StringArray::fromTokens(arguments, " ", "");
        EXPECT_FALSE(parseDemoOptions(list, options, error)) << arguments;
        EXPECT_TRUE(error.isNotEmpty()) << arguments;
    }
}

TEST(DemoOptions, ValuesAreReadAsGiven)
{
    DemoOptions options;
    juce::String error;
    const auto list = juce::StringArray::fromTokens(
        "--installed-version 2.07 --file-version 3.5 --protocol 1 --packet-size 512 --deferred-writing "
        "--fail-at packet --reply-delay 0 --blocks 4 --block-size 2048",
        " ", "");
    ASSERT_TRUE(parseDemoOptions(list, options, error)) << error;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(options.device.installed, (SoftwareVersion{2, 7}));
    // The part after the point is read as a whole number: "3.5" gives minor 5, the same version as
    // "3.05", and not 50.
    EXPECT_EQ(options.fileVersion, (SoftwareVersion{3, 5}));
    EXPECT_EQ(options.device.protocol, 1);
    EXPECT_EQ(options.device.packetSize, 512);
    EXPECT_TRUE(options.device.deferredWriting);
    EXPECT_EQ(options.device.failStep, "packet");
    // The command line names the packet step without --fail-packet, so the packet to refuse stays
    // at its default, the first.
    EXPECT_EQ(options.device.failPacket, 0);
    EXPECT_EQ(options.device.replyDelayMs, 0);
    EXPECT_EQ(options.blocks, 4);
    EXPECT_EQ(options.blockSize, 2048);
}

TEST(DemoOptions, DefaultsPaceTheDeviceForAPersonToWatch)
{
    DemoOptions options;
    juce::String error;
    // An empty list is valid and leaves every default in place; the 60 ms checked next is the
    // delay that the runs above switch off.
    ASSERT_TRUE(parseDemoOptions({}, options, error)) << error;
    EXPECT_EQ(options.device.replyDelayMs, 60);
    EXPECT_EQ(options.device.installed, (SoftwareVersion{1, 0}));
    EXPECT_EQ(options.fileVersion, (SoftwareVersion{1, 10}));
    EXPECT_EQ(options.blocks, 3);
    EXPECT_EQ(options.blockSize, 8192);
    EXPECT_TRUE(options.withDevice);
    EXPECT_TRUE(getDemoUsage().contains("0..2000 (default 60)")) << getDemoUsage();
    EXPECT_TRUE(getDemoUsage().contains("--no-device")) << getDemoUsage();
}
