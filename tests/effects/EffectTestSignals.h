// Signals and measurements shared by the effect tests.
#pragma once

#include "support/SignalAnalysis.h"

#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace fxtest
{
std::vector<float> sine (double hz, double sampleRate, int length, float amplitude = 0.5f, int startAt = 0);
std::vector<float> noise (int length, float amplitude, int seed = 1);

using testsupport::toneAmplitude;

/** Magnitude response in dB of an impulse response at hz (by FFT of the zero-padded response). */
double responseDb (const std::vector<float>& impulseResponse, double hz, double sampleRate);

/** Lag (0..maxLag) at which b best matches a delayed a. */
int bestLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag);

/** A multichannel buffer filled with the same mono signal on every channel. */
juce::AudioBuffer<float> multichannel (const std::vector<float>& mono, int channels);

/** Largest absolute difference between two buffers of the same shape. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Processes the buffer through an effect-like callable in blocks of blockSize samples. */
template <typename Process>
void processInBlocks (juce::AudioBuffer<float>& buffer, int blockSize, Process&& process)
{
    juce::dsp::AudioBlock<float> whole (buffer);
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        process (whole.getSubBlock ((std::size_t) start, (std::size_t) std::min (blockSize, buffer.getNumSamples() - start)));
}
} // namespace fxtest
