#include "SequencerPresence.h"

#if defined(__linux__)
#include <alsa/asoundlib.h>

namespace
{
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
} // namespace

// JUCE's ALSA client, asked for a port where there is no sequencer, asserts
// and leaks the port; so the sequencer is asked first, with alsa-lib's own
// complaint silenced, as the program says it in its own words.
bool systemHasSequencer()
{
    snd_lib_error_set_handler(ignoreAlsaError);
    snd_seq_t* sequencer = nullptr;
    const bool opened = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) >= 0;
    if (opened)
        snd_seq_close(sequencer);
    snd_lib_error_set_handler(nullptr);
    return opened;
}
#else
bool systemHasSequencer()
{
    return true;
}
#endif
