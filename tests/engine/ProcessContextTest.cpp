/*
 * Checks that the engine's process-wide seams (application folder, MIDI backend, trace writer,
 * clock and the mark of the one-time preparation) belong to whichever ProcessContext is current.
 * The tests use the ordinary free functions throughout; a ScopedProcessContext switches what these
 * reach until its block ends, and then the outer context's values are back. MidiManager is a
 * single instance used across contexts, so its time stamps must follow the switch as well.
 */
#include "RecordingOutputs.h"

#include "core/ApplicationFolder.h"
#include "core/ProcessContext.h"
#include "emulator/EmulatedPortBackend.h"
#include "engine/DevicePreparation.h"
#include "engine/EngineClock.h"
#include "midi/MidiManager.h"
#include "midi/MidiTrace.h"

#include <gtest/gtest.h>

namespace
{
// Time stands still at 42, a value easy to tell from the real counter, and both waits return at
// once.
class StillClock : public EngineClock
{
public:
    uint32_t getMillisecondCounter() override { return 42; }
    void waitForMessage(MidiManager&, int) override {}
    void sleep(int) override {}
};

// A version reply of no model that needs the preparation: prepareDevice sends nothing for it.
const uint8_t otherModelReply[] = {0xF0, 0x7E, 0x00, 0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0xF7};
} // namespace

TEST(ProcessContext, AScopedContextHasSeamsOfItsOwnAndTheOuterOnesComeBack)
{
    const auto outerFolder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("outer");
    setApplicationFolder(outerFolder);
    auto& outerBackend = getMidiPortBackend();
    std::vector<std::string> outerLines;
    setMidiTraceWriter([&](const std::string& line) { outerLines.push_back(line); });

    {
        // The context is declared before its scope. Locals are destroyed in reverse, so the scope
        // ends while the context it refers to still exists.
        ProcessContext inner;
        ScopedProcessContext scope(inner);
        EXPECT_NE(getApplicationFolder(), outerFolder) << "the executable's folder, not the outer context's";
        EXPECT_NE(&getMidiPortBackend(), &outerBackend);
        setMidiPortBackend(std::make_unique<EmulatedPortBackend>(std::vector<EmulatedPortBackend::Port>{},
                                                                 std::vector<EmulatedPortBackend::Port>{}));
        setEngineClock(std::make_unique<StillClock>());
        EXPECT_EQ(getEngineClock().getMillisecondCounter(), 42u);
        // No writer was set in this context, so the line must go nowhere. Had it reached the outer
        // writer, outerLines would hold two entries at the end.
        writeMidiTraceLine("to nowhere");
        setApplicationFolder(outerFolder.getSiblingFile("inner"));
        setEngineClock(nullptr);
    }

    EXPECT_EQ(getApplicationFolder(), outerFolder);
    EXPECT_EQ(&getMidiPortBackend(), &outerBackend);
    writeMidiTraceLine("outer");
    EXPECT_EQ(outerLines, std::vector<std::string>{"outer"});
}

TEST(ProcessContext, TheOneTimePreparationIsTriedOncePerContext)
{
    RecordingOutputs outputs;
    EngineIo io{outputs};
    const int length = static_cast<int>(sizeof(otherModelReply));

    // Expects a context in which no preparation was tried yet. The second call gets startedBefore
    // although the first sent nothing: the attempt counts, not its success.
    EXPECT_EQ(prepareDevice(io, otherModelReply, length), PreparationResult::otherModel);
    EXPECT_EQ(prepareDevice(io, otherModelReply, length), PreparationResult::startedBefore);
    {
        ProcessContext next;
        ScopedProcessContext scope(next);
        EXPECT_EQ(prepareDevice(io, otherModelReply, length), PreparationResult::otherModel);
    }
    // The inner context's attempt neither cleared nor replaced the outer one's mark.
    EXPECT_EQ(prepareDevice(io, otherModelReply, length), PreparationResult::startedBefore);
}

TEST(ProcessContext, ArrivalsAreStampedOnTheContextsClockAndOnTheRealOneOnceItEnds)
{
    auto& midi = *MidiManager::getInstance();
    // Sends one message in and takes it straight out again, returning its stamp. midiClock()
    // builds a message with time stamp 0, so 42 can only come from the manager's stamping.
    const auto arrive = [&midi]
    {
        midi.handleIncomingMidiMessage(nullptr, juce::MidiMessage::midiClock());
        juce::MidiMessage taken;
        EXPECT_TRUE(midi.popMessage(taken));
        return static_cast<uint32_t>(taken.getTimeStamp());
    };

    {
        ProcessContext inner;
        ScopedProcessContext scope(inner);
        setEngineClock(std::make_unique<StillClock>());
        EXPECT_EQ(arrive(), 42u) << "the limit's clock and the arrival's are one";
    }

    // The real counter is read before and after the arrival, so the stamp must lie between the two
    // readings whatever the machine's speed.
    const auto before = juce::Time::getMillisecondCounter();
    const auto stamped = arrive();
    EXPECT_GE(stamped, before) << "a clock that ended with its context still stamps";
    EXPECT_LE(stamped, juce::Time::getMillisecondCounter());
}
