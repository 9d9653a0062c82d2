// Metronome clicks on signature beats.
#include "daw/DawMetronome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
/** The playhead is a running sum of block lengths: absorb its rounding so a beat that falls on
    a sample clicks on that sample. */
constexpr double beatTolerance = 1.0e-9;
} // namespace

void DawMetronome::render (float* const* outputs, int numOutputs, int offset, int numSamples, double startBeat,
                           double samplesPerBeat, int numerator, int denominator, double sampleRate,
                           bool seekApplied) noexcept
{
    const double beatsPerTick = denominator / 4.0;
    const int length = (int) (sampleRate * clickSeconds);
    for (int j = 0; j < numSamples; ++j)
    {
        const double y = startBeat + j / samplesPerBeat;
        // Rounding down (not toward zero) makes beat 0 a crossing too, so playback from the
        // start clicks on its very first beat.
        const auto tick = (long long) std::floor (y * beatsPerTick + beatTolerance);
        const auto previous = (long long) std::floor ((y - 1.0 / samplesPerBeat) * beatsPerTick + beatTolerance);
        if ((j == 0 && seekApplied) || tick > previous)
        {
            remaining = length;
            clickLength = std::max (length, 1);
            phase = 0.0;
            frequency = (numerator > 0 && tick % numerator == 0) ? barHz : beatHz;
        }
        if (remaining < 1)
            continue;
        const auto value = (float) (std::sin (phase) * ((double) remaining / clickLength)) * level;
        for (int ch = 0; ch < numOutputs; ++ch)
            if (auto* out = outputs[ch])
                out[offset + j] = std::clamp (out[offset + j] + value, -1.0f, 1.0f);
        phase += frequency * 2.0 * std::numbers::pi / sampleRate;
        --remaining;
    }
}
