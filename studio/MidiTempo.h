// The tempo event of the studio's MIDI files: microseconds per quarter note in the three bytes the
// event has room for.
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace studiomidi
{
/** The largest value the tempo event's three bytes hold (about 3.58 BPM). */
constexpr double largestTempoMicros = 0xFFFFFF;

/** Microseconds per quarter note for `bpm`, truncated: 500000 (120 BPM) for a tempo that is not a
    positive finite number; a tempo too slow for the event is written as the slowest it can hold,
    one too fast as 1 µs. */
inline int tempoMicrosFor (double bpm) noexcept
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return 500000;
    return (int) juce::jlimit (1.0, largestTempoMicros, std::floor (60000000.0 / bpm));
}
} // namespace studiomidi
