// What an instrument sets for a whole channel rather than for one region: the controller values
// it starts from (set_ccN), the key switch it starts on (sw_default), which notes act as key
// switches, whether any region waits for a note-off, how incoming notes are shifted
// (note_offset, octave_offset) and the curves controller pulls go through.
#pragma once
#include "sampler/SFZSynthesis.h"
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <vector>

struct QORInstrumentControls
{
    QORInstrumentControls() { initialControllers.fill (-1); }

    /** Value each controller takes when the instrument arrives on a channel; -1 leaves it. */
    std::array<std::int8_t, 128> initialControllers {};
    int defaultSwitch = -1;
    std::bitset<128> switchKeys;
    bool hasReleaseTriggers = false;
    int noteOffset = 0, octaveOffset = 0;
    /** Curves by curve_index (at least the built-in ones, 0 .. 6). */
    std::vector<SFZCurve> curves;
    /** Tells one load from another, so a synthesiser applies the initial values once per load. */
    std::uint64_t generation = nextGeneration();

    static std::uint64_t nextGeneration() noexcept
    {
        static std::atomic<std::uint64_t> counter { 0 };
        return ++counter;
    }
};
