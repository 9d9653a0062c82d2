// Second-order filter designs used by the effects, written straight into an existing
// coefficient set so retuning never allocates.
#pragma once

#include <juce_dsp/juce_dsp.h>

namespace effects::filters
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

/** Keeps a cutoff inside 10 Hz .. 0.45 x the rate, where the designs stay stable (mappings are
    not clamped, and a 13 kHz tone setting at a 22.05 kHz device would be past Nyquist). */
double limitCutoff (double cutoffHz, double sampleRate) noexcept;

/** A fresh second-order coefficient set (identity), so filters size their state for order 2. */
Coefficients::Ptr makeBiquad();

/** Writes b0..a2 (normalised by a0) into an existing second-order set. */
void setBiquad (Coefficients& c, double b0, double b1, double b2, double a0, double a1, double a2) noexcept;

/** Bilinear low-pass; r is 1/Q. */
void bilinearLowPass (Coefficients& c, double cutoffHz, double sampleRate, double r) noexcept;
/** Bilinear high-pass; r is 1/Q. */
void bilinearHighPass (Coefficients& c, double cutoffHz, double sampleRate, double r) noexcept;

/** Cookbook shelves and peak (shelf/peak Q 0.707), gain in dB. */
void lowShelf (Coefficients& c, double f0, double sampleRate, double gainDb) noexcept;
void peak (Coefficients& c, double f0, double sampleRate, double gainDb) noexcept;
void highShelf (Coefficients& c, double f0, double sampleRate, double gainDb) noexcept;
} // namespace effects::filters
