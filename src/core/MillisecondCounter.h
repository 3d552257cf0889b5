#pragma once

#include <cstdint>

/** A millisecond counter that may wrap. The engine measures its time limits
    on one (its clock) and the MIDI input stamps each arrival with the same
    one, so that a reply is judged by the time it came on the limit's own
    scale; the MIDI room knows it by this face alone, the engine's clock
    being a room above. */
class MillisecondCounter
{
public:
    virtual ~MillisecondCounter() = default;

    virtual uint32_t getMillisecondCounter() = 0;
};
