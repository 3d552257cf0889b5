/*
 * Runs JuceMidiPortBackend and MidiManager against real JUCE where no MIDI port exists, and checks
 * that they report failure rather than a port. Two tests skip themselves where /dev/snd/seq
 * exists, since the ports found there depend on the machine; the one on unit keys only reads
 * strings and runs everywhere.
 */
#include "midi/JuceMidiPortBackend.h"
#include "midi/MidiManager.h"

#include <gtest/gtest.h>

namespace
{
// This machine has no MIDI devices; a machine with an ALSA sequencer may list some.
bool hasSequencer()
{
    return juce::File("/dev/snd/seq").exists();
}

struct IgnoringCallback : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}
};
} // namespace

TEST(JuceMidiPortBackend, ListsNoPortsAndOpensNothingWithoutMidiDevices)
{
    if (hasSequencer())
        GTEST_SKIP() << "this machine has a MIDI sequencer";

    JuceMidiPortBackend backend;
    EXPECT_TRUE(backend.getInputNames().isEmpty());
    EXPECT_TRUE(backend.getOutputNames().isEmpty());

    IgnoringCallback callback;
    // With an empty port list 0 is already past the end, so all three numbers must give null.
    for (int number : {-1, 0, 1})
    {
        EXPECT_EQ(backend.openOutput(number), nullptr) << number;
        EXPECT_EQ(backend.openInput(number, &callback), nullptr) << number;
    }
}

TEST(JuceMidiPortBackend, IsTheDefaultAndMidiManagerFailsCleanlyOnIt)
{
    if (hasSequencer())
        GTEST_SKIP() << "this machine has a MIDI sequencer";

    // Holds only while no other test has left its own backend set; MidiManagerTest resets it in
    // TearDown with setMidiPortBackend(nullptr).
    EXPECT_NE(dynamic_cast<JuceMidiPortBackend*>(&getMidiPortBackend()), nullptr);

    auto& midi = *MidiManager::getInstance();
    EXPECT_FALSE(midi.openPorts(0, 0));
    EXPECT_FALSE(midi.arePortsOpen());
    EXPECT_FALSE(midi.sendMessage(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100)));
}

TEST(JuceMidiPortBackend, TellsTheAlsaClientAsTheUnitOfAPort)
{
    JuceMidiPortBackend backend;
    struct Case
    {
        const char* identifier;
        const char* unit;
    };
    // JUCE names an ALSA port "client-port"; anything else tells no unit.
    const Case cases[] = {{"130-0", "130"}, {"14-3", "14"}, {"130", ""},    {"130-", ""},
                          {"-0", ""},       {"a-0", ""},    {"130-0x", ""}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(backend.getUnitKeyOf(c.identifier), juce::String(c.unit)) << c.identifier;
}
