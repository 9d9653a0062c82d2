// Turning flattened SoundFont zones into SFZ region lines, using only the opcodes the sampler's
// loader reads.
#pragma once
#include "SoundFontZones.h"

namespace sf2sfz
{
/** Seconds of a SoundFont time in timecents. */
double secondsFromTimecents (int timecents) noexcept;
/** Sustain level in per cent of full scale for an attenuation in centibels. */
double percentFromCentibels (int centibels) noexcept;

/** Loop points of a zone's sample, in frames from the start of its own file. */
struct Loop
{
    std::int64_t start = 0, end = 0;
};
Loop loopOf (const sf2::Zone& zone, const sf2::SampleHeader& sample);

/** The region line(s) of one zone (one per key when the zone does not follow the keyboard).
    samplePath is the sample file relative to the instrument. Drum kits play
    unlooped samples to their end. */
juce::StringArray regionLines (const sf2::Zone& zone, const sf2::SampleHeader& sample,
                               const juce::String& samplePath, bool drumKit);
} // namespace sf2sfz
