// nlbtool check judges a file as the updater does: on a table of good and
// broken files, check accepts a file exactly when the updater's engine,
// run against the emulated device, installs it.

#include "NlbToolTestSupport.h"

#include "RecordingOutputs.h"
#include "SystemFileFixtures.h"
#include "emulator/EmulatedDevice.h"
#include "emulator/EmulatedPortBackend.h"
#include "engine/PreparationData.h"
#include "engine/UpdateSequence.h"
#include "midi/MidiManager.h"

#include "engine/Protocol.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// One row of the table: how make builds the file, which packet size the emulated device announces,
// and whether the engine and check are both expected to take the file.
struct RoundTripCase
{
    const char* name;
    // Appended to "make f.nlb "; the word PREPARED in it is replaced by the prepared model's
    // productId field before the command runs.
    const char* makeArguments;
    // The size the device announces, which may be above the updater's cap. The engine meets it
    // through the device, check through --packet-size.
    uint32_t devicePacketSize;
    bool installs;
    /** The device is the model that is prepared at 1.00, and runs 1.00. */
    bool preparedModelAtOneHundred = false;
    /** check names the same reason as the engine's final message. */
    bool sameReason = true;
};

// PrintToStringParamName builds the test name from this output, so a case name has to be unique
// and made of letters, digits or underscores.
std::ostream& operator<<(std::ostream& stream, const RoundTripCase& c)
{
    return stream << c.name;
}

// Written in the syntax of make's --block option, so that it can stand in for PREPARED at the
// start of a block description.
juce::String preparedModelId()
{
    return juce::String::formatted("productId=0x%02X:0x%02X:0x%02X", preparationProductId[0],
                                   preparationProductId[1], preparationProductId[2]);
}

// The engine's final message text, from its trace lines.
juce::String lastMessage(const std::string& trace)
{
    juce::StringArray lines;
    lines.addLines(juce::String(trace));
    // Searches from the end, because the final message is the last textout line. The decrement
    // sits in the condition: with three lines, i takes the values 2, 1 and 0.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith("textout: "))
            return lines[i].fromFirstOccurrenceOf("textout: ", false, false);
    // An empty result would be found in whatever check printed, so a trace without a message gets
    // a text that makes the comparison fail visibly.
    return "(no message)";
}

// The same three bytes as in the ID macro below. If the two differ, the files meant to install no
// longer match the device.
const std::vector<uint8_t> deviceId = {0x35, 0x12, 0x34};

// Gives each case its own emulated device behind the shared MidiManager, so that problems recorded
// by one device do not show up in the next case.
class NlbRoundTrip : public testing::TestWithParam<RoundTripCase>
{
protected:
    void SetUp() override
    {
        const RoundTripCase& c = GetParam();
        DeviceBehaviour behaviour;
        behaviour.productId = deviceId;
        behaviour.memberId = 0x80;
        behaviour.protocolCode = 1;
        behaviour.packetSize = c.devicePacketSize;
        if (c.preparedModelAtOneHundred)
        {
            // The prepared model replaces the default identifier, so the file for such a case has
            // to use PREPARED instead of ID.
            behaviour.productId.assign(preparationProductId, preparationProductId + preparationProductIdSize);
            behaviour.needsPreparation = true;
            behaviour.installedVersions[0] = {1, 0};
        }
        device = std::make_shared<EmulatedDevice>(behaviour);
        // The backend has to be set before openPorts, so that the ports opened are those of the
        // emulated device.
        setMidiPortBackend(EmulatedPortBackend::forDevice(device));
        ASSERT_TRUE(MidiManager::getInstance()->openPorts(0, 0));
    }

    // GoogleTest calls this even after a failed assertion in SetUp or in the test, so the shared
    // manager does not keep ports open for the next case.
    void TearDown() override { MidiManager::getInstance()->closePorts(); }

    std::shared_ptr<EmulatedDevice> device;
};
} // namespace

TEST_P(NlbRoundTrip, CheckAcceptsExactlyWhatTheEngineInstalls)
{
    const RoundTripCase& c = GetParam();
    NlbToolFolder folder;
    juce::String makeLine = juce::String("make f.nlb ") + c.makeArguments;
    makeLine = makeLine.replace("PREPARED", preparedModelId());
    // make has to succeed for the broken files too: it writes the faults it is asked for, and
    // judging them is left to check and the engine.
    ASSERT_EQ(folder.run(makeLine).exitCode, 0) << makeLine;

    // nlbtool takes the size the updater sends: the device's, at most the updater's own cap.
    const auto check = folder.run("check f.nlb --packet-size " +
                                  juce::String(std::min(c.devicePacketSize, maximumPacketSize)));
    RecordingOutputs outputs;
    const UpdateResult updateResult = runUpdate(folder.file("f.nlb"), outputs);
    const std::string trace = outputs.takeTrace();

    // Compares two yes-or-no answers, so a case that should not install passes with whichever
    // other result the engine returns; the trace tells which it was.
    EXPECT_EQ(updateResult == UpdateResult::installed, c.installs)
        << "engine result " << static_cast<int>(updateResult) << "\n"
        << trace;
    // Exactly 1 is required for a refused file. A mistake in the command line itself would give 2
    // and must not pass for a refusal.
    EXPECT_EQ(check.exitCode, c.installs ? 0 : 1) << check.errors;
    if (!c.installs && c.sameReason)
    {
        EXPECT_TRUE(check.errors.contains(lastMessage(trace))) << lastMessage(trace) << "\n" << check.errors;
    }
    // Installing is not enough: the device must also have recorded no problem with what it was
    // sent.
    if (c.installs)
    {
        EXPECT_TRUE(device->getProblems().isEmpty()) << device->getProblems().joinIntoString("\n");
    }
}

// A block with no protocol fields is given the device's own identifier.
#define ID "productId=0x35:0x12:0x34,memberId=none,"

// Sizes are chosen around packet limits. 384 bytes are one and a half packets of 256; 1000 bytes
// are three packets of 300 and 100 left over. 3072 bytes do not divide by the announced 2048, but
// are three packets of 1024, the largest size check takes, so that file installs. The codes 0x85
// and 200 lie above 127, the largest MIDI data byte. The last flag is false in the rows where the
// wording of check and engine is not compared.
INSTANTIATE_TEST_SUITE_P(
    GoodAndBrokenFiles, NlbRoundTrip,
    testing::Values(
        RoundTripCase{"OneBlock", "--block " ID "version=1.05,pattern=1024", 256, true},
        RoundTripCase{"TwoBlocksAtTheirOffsets",
                      "--block " ID "blockCode=1,pattern=512 --block " ID
                      "blockCode=2,blockOffset=1024,pattern=256",
                      256, true},
        RoundTripCase{"BlockWithoutData", "--block " ID "pattern=0", 256, true},
        RoundTripCase{"DifferentDeviceNames",
                      "--block " ID "name=ONE,blockCode=1,pattern=256 --block " ID
                      "name=TWO,blockCode=2,pattern=256",
                      256, true},
        RoundTripCase{"LargeAnnouncedPacketIsCapped", "--block " ID "pattern=2048", 4096, true},
        RoundTripCase{"PreparedModelAtANewerVersion",
                      "--block PREPARED,memberId=none,version=1.01,pattern=256", 256, true, true},
        RoundTripCase{"HeaderCut", "--trailing 200", 256, false},
        RoundTripCase{"WrongMagic", "--block " ID "magic=ZARN_SYSTEM_FILE,pattern=256", 256, false},
        RoundTripCase{"DataShortByOne", "--block " ID "dataSize=257,pattern=256", 256, false},
        RoundTripCase{"TrailingBytes", "--block " ID "pattern=256 --trailing 17", 256, false},
        RoundTripCase{"SecondHeaderBroken",
                      "--block " ID "blockCode=1,pattern=256 --block " ID "magic=nonsense,pattern=256", 256,
                      false},
        RoundTripCase{"OffsetNotWholePackets", "--block " ID "blockOffset=128,pattern=256", 256, false},
        RoundTripCase{"SizeNotWholePackets", "--block " ID "pattern=384", 256, false},
        RoundTripCase{"WholeCappedPacketsThoughNotWholeAnnouncedOnes", "--block " ID "pattern=3072", 2048,
                      true},
        RoundTripCase{"SizeNotWholeOddPackets", "--block " ID "pattern=1000", 300, false},
        RoundTripCase{"SecondBlockForAnotherProduct",
                      "--block " ID "blockCode=1,pattern=256 --block productId=0x35:0x12:0x35,memberId=none,"
                      "blockCode=2,pattern=256",
                      256, false, false, false},
        RoundTripCase{"BlockCodeNotADataByte", "--block " ID "blockCode=0x85,pattern=256", 256, false, false,
                      false},
        RoundTripCase{"VersionNotADataByte", "--block " ID "version=200.01,pattern=256", 256, false, false,
                      false},
        RoundTripCase{"PreparedModelAtOneHundred", "--block PREPARED,memberId=none,version=1.00,pattern=256",
                      256, false, true, false}),
    testing::PrintToStringParamName());

namespace
{
// Needs no device or ports: the fixture's bytes are judged directly by checkSystemFile and, from a
// file, by the tool.
class NlbAgreesWithTheStartUpCheck : public testing::TestWithParam<SystemFileFixture>
{
};
} // namespace

// The files the start-up check refuses with E04 (its own tests show it) are
// the files check refuses, for the same reason.
TEST_P(NlbAgreesWithTheStartUpCheck, RefusesExactlyTheFilesTheUpdaterRefuses)
{
    const auto& fixture = GetParam();
    NlbToolFolder folder;
    ASSERT_TRUE(folder.file("f.nlb").replaceWithData(fixture.bytes.data(), fixture.bytes.size()));

    const auto check = folder.run("check f.nlb");

    // The last argument makes the stream read the fixture's own bytes without copying them, so the
    // fixture has to outlive it.
    juce::MemoryInputStream stream(fixture.bytes.data(), fixture.bytes.size(), false);
    const auto verdict = checkSystemFile(stream);
    EXPECT_EQ(check.exitCode, verdict.isAccepted() ? 0 : 1) << check.errors;
    // Compares with the fault the fixture declares as well, so that the tool and checkSystemFile
    // cannot pass by being wrong in the same way.
    EXPECT_EQ(check.exitCode, fixture.fault.has_value() ? 1 : 0) << check.errors;
    if (!verdict.isAccepted())
    {
        EXPECT_TRUE(check.errors.contains(verdict.getReason())) << verdict.getReason() << "\n"
                                                                << check.errors;
    }
}

// The fixture's name becomes the end of the test name, so it follows the same rule: unique, with
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, NlbAgreesWithTheStartUpCheck, testing::ValuesIn(systemFileFixtures()),
                         [](const testing::TestParamInfo<SystemFileFixture>& info)
                         { return std::string(info.param.name); });
