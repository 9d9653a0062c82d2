// Phase-vocoder analysis, bin remapping by the pitch ratio, and overlap-add resynthesis.
#include "effects/pitch/QorPitchShifter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
} // namespace

QorPitchShifter::QorPitchShifter()
{
    double sum = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        // A symmetric Hann window, with the denominator fftSize - 1.
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / (fftSize - 1)));
        sum += window[(size_t) i];
    }
    // The window is scaled so its samples sum to fftSize.
    const auto scale = (float) (fftSize / sum);
    double energy = 0.0;
    for (auto& w : window)
    {
        w *= scale;
        energy += (double) w * w;
    }
    // Analysis and synthesis windows overlap-add to sum(w^2) / hop: divide it out for unity gain.
    outputScale = (float) (hop / energy);
}

void QorPitchShifter::clear() noexcept
{
    // Input fills slots fifoOffset..fftSize-1 each frame, while outputFifo is read from index 0 in
    // step with them.
    writePosition = fifoOffset;
    for (auto* a : { &inputFifo, &outputFifo, &analysisFrequency, &analysisMagnitude, &synthesisFrequency, &synthesisMagnitude })
        a->fill (0.0f);
    work.fill (0.0f);
    outputAccumulator.fill (0.0f);
    lastPhase.fill (0.0f);
    phaseSum.fill (0.0f);
}

void QorPitchShifter::process (float* samples, int count) noexcept
{
    // A ratio of exactly 1 leaves the samples untouched unless alwaysProcess is set; so does a
    // missing sample rate.
    if (! (sampleRate > 0.0) || (pitchRatio == 1.0f && ! alwaysProcess))
        return;

    for (int i = 0; i < count; ++i)
    {
        inputFifo[(size_t) writePosition] = samples[i];
        // Each emitted sample comes from the most recently finished frame, which delays the
        // output.
        samples[i] = outputScale * outputFifo[(size_t) (writePosition - fifoOffset)];
        if (++writePosition >= fftSize)
        {
            writePosition = fifoOffset;
            processFrame();
        }
    }
}

void QorPitchShifter::processFrame() noexcept
{
    // The phase a sinusoid centred on bin 1 gains over one hop; bin k gains k times as much.
    constexpr double expected = twoPi * hop / fftSize;
    const double binHz = sampleRate / fftSize;

    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = inputFifo[(size_t) i] * window[(size_t) i];
    std::fill (work.begin() + fftSize, work.end(), 0.0f);
    // The real-only transform leaves interleaved re/im pairs for the non-negative bins; work must
    // be longer than fftSize for it.
    fft.performRealOnlyForwardTransform (work.data(), true);

    for (int k = 0; k < bins; ++k)
    {
        const auto re = (double) work[(size_t) (2 * k)];
        const auto im = (double) work[(size_t) (2 * k + 1)];
        const auto phase = std::atan2 (im, re);
        auto d = phase - lastPhase[(size_t) k];
        lastPhase[(size_t) k] = (float) phase;
        // Removes the advance that the bin's own centre frequency explains.
        d -= k * expected;
        // Wraps to about ±π. q is truncated and then moved to an even count. For example, 3.5π
        // gives q = 3, then 4, leaving -0.5π; -3.5π gives q = -4, leaving 0.5π.
        auto q = (int) (d / juce::MathConstants<double>::pi);
        q = q >= 0 ? q + (q & 1) : q - (q & 1);
        d -= juce::MathConstants<double>::pi * q;
        analysisMagnitude[(size_t) k] = (float) std::sqrt (re * re + im * im);
        // d is the phase advance beyond the bin's own over one hop: overlap / 2pi bins of offset.
        analysisFrequency[(size_t) k] = (float) (k * binHz + d * overlap / twoPi * binHz);
    }

    std::fill (synthesisMagnitude.begin(), synthesisMagnitude.end(), 0.0f);
    std::fill (synthesisFrequency.begin(), synthesisFrequency.end(), 0.0f);
    for (int k = 0; k < bins; ++k)
    {
        // Bin k moves to floor(ratio·k). At 0.5, bins 2k and 2k+1 both land in bin k: their
        // magnitudes add, and the frequency comes from 2k+1, the last one written.
        const auto j = (int) (pitchRatio * (float) k);
        // With a ratio above 1, bins mapped past the top are dropped.
        if (j >= 0 && j < bins)
        {
            synthesisMagnitude[(size_t) j] += analysisMagnitude[(size_t) k];
            synthesisFrequency[(size_t) j] = analysisFrequency[(size_t) k] * pitchRatio;
        }
    }

    for (int k = 0; k < bins; ++k)
    {
        // Each frame advances the phase by what a sinusoid at the bin's target frequency gains
        // over one hop: its deviation in bins times 2π/overlap, plus the bin's centre advance.
        auto& sum = phaseSum[(size_t) k];
        // Kept wrapped: an unbounded float sum loses the phase's precision after minutes of audio.
        sum = (float) std::remainder (sum + ((synthesisFrequency[(size_t) k] - k * binHz) / binHz) * twoPi / overlap + k * expected, twoPi);
        const auto magnitude = synthesisMagnitude[(size_t) k];
        work[(size_t) (2 * k)] = magnitude * std::cos (sum);
        work[(size_t) (2 * k + 1)] = magnitude * std::sin (sum);
    }
    // Everything past the positive bins is cleared before the inverse transform.
    std::fill (work.begin() + 2 * bins, work.end(), 0.0f);
    fft.performRealOnlyInverseTransform (work.data());

    // The output is windowed again, which is why outputScale divides out sum(w²)/hop.
    for (int i = 0; i < fftSize; ++i)
        outputAccumulator[(size_t) i] += work[(size_t) i] * window[(size_t) i];

    // No later frame adds to the first hop samples, so they are final and become the next output.
    std::copy (outputAccumulator.begin(), outputAccumulator.begin() + hop, outputFifo.begin());
    std::copy (outputAccumulator.begin() + hop, outputAccumulator.end(), outputAccumulator.begin());
    // The accumulator slides left by one hop, and its freed tail is zeroed for the next frame to
    // add into.
    std::fill (outputAccumulator.end() - hop, outputAccumulator.end(), 0.0f);
    // The input slides left by one hop; process refills the end before the next frame.
    std::copy (inputFifo.begin() + hop, inputFifo.end(), inputFifo.begin());
}
