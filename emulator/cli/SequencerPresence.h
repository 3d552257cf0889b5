#pragma once

/** True when the system has a MIDI sequencer to ask for ports (always, where
    the system's MIDI service is not ALSA's). */
bool systemHasSequencer();
