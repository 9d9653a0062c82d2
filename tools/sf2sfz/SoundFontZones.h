// Flattening a preset into playable zones: instrument zones with their global zone's defaults,
// the preset zone's generators added on top and the key and velocity ranges intersected.
#pragma once
#include "SoundFont.h"

namespace sf2
{
struct Range
{
    int lo = 0, hi = 127;
    bool empty() const noexcept { return lo > hi; }
    Range intersect (Range other) const noexcept { return { std::max (lo, other.lo), std::min (hi, other.hi) }; }
};

/** One sample as a preset plays it: the effective value of every generator. */
struct Zone
{
    int sampleIndex = -1;
    Range keys, velocities;
    std::array<int, generatorCount> value {};

    int operator[] (Generator g) const noexcept { return value[(size_t) g]; }
};

/** A generator's value when no zone sets it. */
int defaultValue (int op) noexcept;

/** The zones of presets[presetIndex], in preset-zone then instrument-zone order. Zones whose ranges
    do not overlap, and zones of ROM samples, are dropped. */
std::vector<Zone> flattenPreset (const SoundFont& font, int presetIndex);
} // namespace sf2
