// Measurements on rendered audio used by the tests: level, pitch, onsets, silence.
#pragma once
#include <vector>

namespace testsupport
{
/** Root-mean-square level of samples [start, start + count) (whole signal when count < 0). */
double rms (const float* data, int numSamples);
/** Largest absolute sample value. */
float peak (const float* data, int numSamples);
/** Dominant frequency in Hz by an FFT peak with parabolic interpolation (Hann window). */
double dominantFrequencyHz (const float* data, int numSamples, double sampleRate);
/** Amplitude of the component at hz, by correlation with a sine and a cosine over the whole span
    (a single DFT bin; use whole periods). */
double toneAmplitude (const float* data, int numSamples, double hz, double sampleRate);
/** Frequency from positive-going zero crossings (good for clean single tones). */
double zeroCrossingFrequencyHz (const float* data, int numSamples, double sampleRate);
/** Index of the first sample whose magnitude exceeds threshold, or -1. */
int firstOnset (const float* data, int numSamples, float threshold);
/** Indices where the signal rises above threshold after at least minGap samples below it. */
std::vector<int> onsets (const float* data, int numSamples, float threshold, int minGap);
/** Fundamental frequency (the period, not the loudest partial) of a pitched signal between minHz and
    maxHz: the period from a normalised difference function, refined on the strongest of its first
    harmonics in the spectrum. 0 when no period is found. */
double fundamentalFrequencyHz (const float* data, int numSamples, double sampleRate, double minHz, double maxHz);
/** Share (0..1) of the signal's spectral energy between loHz and hiHz. */
double bandEnergyFraction (const float* data, int numSamples, double sampleRate, double loHz, double hiHz);
/** True when no sample's magnitude exceeds threshold. */
bool isSilent (const float* data, int numSamples, float threshold = 1.0e-6f);
} // namespace testsupport
