#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
// Not part of the module's interface: its own header, as JUCE's inputs include it.
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <cstdint>
#include <functional>
#include <mutex>

/** What a WinMM input does with each notification of its driver, apart from
    WinMM itself, so that it builds and is tested everywhere.

    A buffer goes back to the driver only from its own long-data notification,
    once its bytes are taken: WinMM may mark a buffer done well before its
    notification arrives (a driver that completes buffers on one thread and
    notifies on another, or completes several buffers of a long message at
    once), so a buffer marked done is not yet a buffer read. Short data never
    touches a buffer. Short and long data both go through JUCE's concatenator,
    so an exclusive message spread over several buffers, with real-time bytes
    between or inside its pieces, reaches the callback as JUCE's own inputs
    deliver it. Notifications may come from any thread, one at a time or not;
    none reaches the callback once stop() has returned. */
class WinMmInputHandler
{
public:
    /** The input's buffers, queued at start and handed back one at a time. */
    static constexpr int bufferCount = 32;
    static constexpr int bufferSize = 256;

    /** Queues one buffer again with the driver (midiInAddBuffer). */
    using HandBack = std::function<void(int buffer)>;

    WinMmInputHandler(juce::MidiInputCallback& callback, HandBack handBack);

    /** From now on notifications are delivered; a message begun before is forgotten. */
    void start();

    /** Once it returns, nothing more reaches the callback or the driver. */
    void stop();

    /** A short message (MIM_DATA): status in the low byte, then its data bytes. */
    void shortData(uint32_t packed);

    /** A buffer the driver filled (MIM_LONGDATA): count bytes, at most bufferSize. */
    void longData(int buffer, const uint8_t* bytes, size_t count);

    /** A short message the driver found invalid (MIM_ERROR): traced, dropped. */
    void shortError(uint32_t packed);

    /** A buffer holding an invalid exclusive message (MIM_LONGERROR): traced,
        dropped with what came before it of the message, and handed back. */
    void longError(int buffer, const uint8_t* bytes, size_t count);

private:
    juce::MidiInputCallback& callback;
    const HandBack handBack;
    std::mutex lock;
    bool running = false;
    // Room for the longest message the protocol sends; it grows when a longer one comes.
    juce::MidiDataConcatenator concatenator{4096};

    JUCE_DECLARE_NON_COPYABLE(WinMmInputHandler)
};
