// Signal generation and measurement for the effect tests.
#include "EffectTestSignals.h"

#include <cmath>
#include <random>

namespace fxtest
{
std::vector<float> sine (double hz, double sampleRate, int length, float amplitude, int startAt)
{
    // Samples before startAt stay zero, and the sine's phase is counted from startAt, so the tone
    // starts at zero phase there; a startAt of length or more gives silence.
    std::vector<float> out ((size_t) length, 0.0f);
    for (int i = startAt; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (i - startAt) / sampleRate);
    return out;
}

std::vector<float> noise (int length, float amplitude, int seed)
{
    // A fixed seed gives the same sequence on every run, so noise-based tests are repeatable; the
    // header's default seed is 1.
    std::mt19937 rng ((unsigned) seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t) length);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

double responseDb (const std::vector<float>& impulseResponse, double hz, double sampleRate)
{
    constexpr int order = 17;
    // 2^17 = 131072 points; the buffer is twice that because JUCE's frequency-only transform works
    // in place on 2 * size floats. Responses longer than size are cut off.
    constexpr int size = 1 << order;
    std::vector<float> buffer (2 * size, 0.0f);
    std::copy_n (impulseResponse.begin(), std::min<size_t> (impulseResponse.size(), size), buffer.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (buffer.data());
    // Fractional bin, then linear interpolation: 150 Hz at 48000 gives 150 * 131072 / 48000 =
    // 409.6, so lower is 409, frac is 0.6, and the result is 0.4 of bin 409 plus 0.6 of bin 410.
    const auto bin = hz * size / sampleRate;
    const auto lower = (int) std::floor (bin);
    const auto frac = (float) (bin - lower);
    const auto magnitude = buffer[(size_t) lower] * (1.0f - frac) + buffer[(size_t) lower + 1] * frac;
    // The magnitude floor of 1e-12 turns silence into -240 dB rather than minus infinity.
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-12f));
}

int bestLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    int best = 0;
    // Each lag scores the dot product of b with a shifted later by lag; the strict > keeps the
    // smallest lag on ties, and a negative maxLag returns 0.
    double bestScore = -1.0e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (size_t i = (size_t) lag; i < b.size() && i - (size_t) lag < a.size(); ++i)
            score += (double) b[i] * a[i - (size_t) lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

juce::AudioBuffer<float> multichannel (const std::vector<float>& mono, int channels)
{
    juce::AudioBuffer<float> buffer (channels, (int) mono.size());
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, mono.data(), (int) mono.size());
    return buffer;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    // Loops over a's shape, so b needs at least as many channels and samples as a.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace fxtest
