// Drum synthesis: swept sines for kick and toms, filtered noise for snares, claps and shakers,
// detuned square clusters for metal (hats, cymbals, cowbell).
#include "DrumSynthesis.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

namespace drumkit
{
namespace
{
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
// Each sound is scaled so its loudest sample reaches this value times its level argument.
constexpr float kPeakLevel = 0.8f;
// The final 10 ms of each sound are faded out.
constexpr double kEndFadeSeconds = 0.01;

// Six detuned square oscillators: their intermodulation gives the clangy, non-harmonic metal tone.
constexpr float kMetalHz[] = { 205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f };

/** Length in samples for an exponential decay of time constant tau to reach about -60 dB. */
int lengthFor (double sampleRate, double tau, double extraSeconds = 0.0)
{
    // ln(1000) ≈ 6.91 time constants bring an exponential down to 1/1000, which is -60 dB. For
    // example, at 44100 Hz with tau 0.12 s, 44100 × 0.829 ≈ 36556 samples. extraSeconds adds time
    // for events that start late.
    return (int) std::ceil (sampleRate * (tau * std::log (1000.0) + extraSeconds));
}

float expDecay (float t, float tau)
{
    return std::exp (-t / tau);
}

// A fixed seed makes every render identical for the same length. Values are uniform in [-1, 1).
Samples whiteNoise (int length, unsigned seed)
{
    juce::Random random ((juce::int64) seed);
    Samples out ((size_t) length);
    for (auto& s : out)
        s = random.nextFloat() * 2.0f - 1.0f;
    return out;
}

// Each pass uses a new filter with fresh state. Two passes cascade the same response for a steeper
// slope.
void filter (Samples& samples, const juce::IIRCoefficients& coefficients, int passes = 1)
{
    for (int pass = 0; pass < passes; ++pass)
    {
        juce::IIRFilter f;
        f.setCoefficients (coefficients);
        f.processSamples (samples.data(), (int) samples.size());
    }
}

// Adds six square waves, each at ±1/6, so the sum stays within -1..1. Each phase stays in [0, 1),
// and a wave is high for the first half of its cycle. frequencyScale raises all six frequencies
// together.
Samples metal (int length, double sampleRate, float frequencyScale)
{
    Samples out ((size_t) length, 0.0f);
    for (auto hz : kMetalHz)
    {
        double phase = 0.0;
        const double step = hz * frequencyScale / sampleRate;
        for (auto& s : out)
        {
            s += phase < 0.5 ? 1.0f / 6.0f : -1.0f / 6.0f;
            phase += step;
            phase -= std::floor (phase);
        }
    }
    return out;
}

/** Scales to a common peak, then fades the last few milliseconds so every sample ends at zero. */
Samples finish (Samples samples, double sampleRate, float level = 1.0f)
{
    float peak = 0.0f;
    for (auto s : samples)
        peak = std::max (peak, std::abs (s));

    // A silent input gets gain 0 instead of a division by zero.
    const float gain = peak > 0.0f ? kPeakLevel * level / peak : 0.0f;
    // The fade is capped at the sample count, so a sound shorter than 10 ms fades over its whole
    // length. At 44100 Hz the fade is 441 samples.
    const auto fade = std::min (samples.size(), (size_t) (sampleRate * kEndFadeSeconds));
    const auto fadeStart = samples.size() - fade;

    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The factor is 1 before fadeStart. From there it falls linearly by 1/fade per sample
        // toward the end.
        const float tail = i < fadeStart ? 1.0f : (float) (samples.size() - i) / (float) fade;
        samples[i] *= gain * tail;
    }
    return samples;
}

/** A sine whose pitch falls exponentially from startHz to endHz, with an exponential amplitude decay. */
Samples sweptSine (double sampleRate, int length, float startHz, float endHz, float sweepTau, float ampTau)
{
    Samples out ((size_t) length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = (float) (i / sampleRate);
        // At t = 0 the pitch is startHz. It moves toward endHz with time constant sweepTau.
        const float hz = endHz + (startHz - endHz) * expDecay (t, sweepTau);
        out[(size_t) i] = std::sin ((float) phase) * expDecay (t, ampTau);
        // Phase is accumulated sample by sample, so a changing frequency never makes the waveform
        // jump.
        phase += kTwoPi * hz / sampleRate;
    }
    return out;
}

void applyDecay (Samples& samples, double sampleRate, float tau, float startSeconds = 0.0f)
{
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto t = (float) (i / sampleRate) - startSeconds;
        // Samples before startSeconds are silenced, and decay is measured from startSeconds.
        samples[i] *= t < 0.0f ? 0.0f : expDecay (t, tau);
    }
}

void mixInto (Samples& target, const Samples& source, float gain)
{
    // Mixes only over the shorter length. Target samples past the source's end are left unchanged.
    for (size_t i = 0; i < target.size() && i < source.size(); ++i)
        target[i] += source[i] * gain;
}
} // namespace

Samples kick (double sampleRate, float topHz, float bottomHz, float decaySeconds)
{
    const int length = lengthFor (sampleRate, decaySeconds);
    // The pitch drops from topHz to bottomHz with a 30 ms sweep, while the amplitude decays over
    // decaySeconds. The same time constant also sets the length.
    auto out = sweptSine (sampleRate, length, topHz, bottomHz, 0.03f, decaySeconds);

    auto click = whiteNoise (length, 11);
    applyDecay (click, sampleRate, 0.002f);
    mixInto (out, click, 0.3f);

    // tanh with a drive of 1.5 softly clips the body and click together before normalising.
    for (auto& s : out)
        s = std::tanh (1.5f * s);
    return finish (std::move (out), sampleRate);
}

Samples snare (double sampleRate, float bodyHz, float noiseHighPassHz, float noiseDecaySeconds)
{
    const int length = lengthFor (sampleRate, noiseDecaySeconds);
    // The body is a sine falling from 1.3 × bodyHz, plus a second one at 1.8 × bodyHz starting 20%
    // higher. For bodyHz 185: 240.5 → 185 Hz, and 399.6 → 333 Hz at half gain.
    auto out = sweptSine (sampleRate, length, bodyHz * 1.3f, bodyHz, 0.01f, 0.05f);
    mixInto (out, sweptSine (sampleRate, length, bodyHz * 1.8f * 1.2f, bodyHz * 1.8f, 0.01f, 0.035f), 0.5f);

    auto rattle = whiteNoise (length, 23);
    filter (rattle, juce::IIRCoefficients::makeHighPass (sampleRate, noiseHighPassHz));
    // The rattle's decay also sets the sound's length, so noiseDecaySeconds controls how long the
    // snare lasts.
    applyDecay (rattle, sampleRate, noiseDecaySeconds);
    mixInto (out, rattle, 1.2f);
    return finish (std::move (out), sampleRate);
}

Samples sideStick (double sampleRate)
{
    const int length = lengthFor (sampleRate, 0.015);
    auto out = sweptSine (sampleRate, length, 1700.0f, 1650.0f, 0.01f, 0.008f);
    mixInto (out, sweptSine (sampleRate, length, 820.0f, 800.0f, 0.01f, 0.015f), 0.6f);

    auto tick = whiteNoise (length, 37);
    filter (tick, juce::IIRCoefficients::makeHighPass (sampleRate, 2000.0));
    applyDecay (tick, sampleRate, 0.005f);
    mixInto (out, tick, 0.5f);
    return finish (std::move (out), sampleRate, 0.8f);
}

Samples clap (double sampleRate)
{
    // Three 4 ms noise bursts, followed by a 70 ms tail that begins at 34 ms. At each sample the
    // envelope is the largest of these.
    constexpr float kBurstStarts[] = { 0.0f, 0.011f, 0.023f };
    constexpr float kTailStart = 0.034f, kTailTau = 0.07f;

    // The length covers the tail's start plus its decay to -60 dB.
    const int length = lengthFor (sampleRate, kTailTau, kTailStart);
    auto noise = whiteNoise (length, 39);
    // The noise is band-passed twice around 1100 Hz before the envelope is applied.
    filter (noise, juce::IIRCoefficients::makeBandPass (sampleRate, 1100.0, 1.2), 2);

    Samples out ((size_t) length, 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto t = (float) (i / sampleRate);
        float envelope = t >= kTailStart ? expDecay (t - kTailStart, kTailTau) : 0.0f;
        for (auto start : kBurstStarts)
            if (t >= start)
                envelope = std::max (envelope, expDecay (t - start, 0.004f));
        out[i] = noise[i] * envelope;
    }
    return finish (std::move (out), sampleRate);
}

Samples hiHat (double sampleRate, float decaySeconds, float level)
{
    // The decay sets both the length and the envelope. level scales only the final peak.
    const int length = lengthFor (sampleRate, decaySeconds);
    auto out = metal (length, sampleRate, 1.0f);
    mixInto (out, whiteNoise (length, 42), 0.4f);
    // The metal and noise mix is high-passed twice at 7 kHz, leaving only the upper shimmer.
    filter (out, juce::IIRCoefficients::makeHighPass (sampleRate, 7000.0), 2);
    applyDecay (out, sampleRate, decaySeconds);
    return finish (std::move (out), sampleRate, level);
}

Samples tom (double sampleRate, float pitchHz)
{
    // For example, 82 Hz gives 0.12 + 0.146 = 0.266 s, and 175 Hz gives about 0.189 s.
    const float decay = 0.12f + 12.0f / pitchHz; // lower drums ring longer
    const int length = lengthFor (sampleRate, decay);
    auto out = sweptSine (sampleRate, length, pitchHz * 1.5f, pitchHz, 0.04f, decay);

    auto skin = whiteNoise (length, 47);
    filter (skin, juce::IIRCoefficients::makeLowPass (sampleRate, 3000.0));
    applyDecay (skin, sampleRate, 0.01f);
    mixInto (out, skin, 0.25f);
    return finish (std::move (out), sampleRate);
}

Samples crash (double sampleRate, float brightness, unsigned seed)
{
    constexpr float kDecay = 0.4f;
    const int length = lengthFor (sampleRate, kDecay);
    // brightness 0 or 1 scales the metal frequencies by 1 or 1.3 and moves the high-pass from 3500
    // to 5000 Hz.
    auto out = metal (length, sampleRate, 1.0f + 0.3f * brightness);
    mixInto (out, whiteNoise (length, seed), 0.8f);
    filter (out, juce::IIRCoefficients::makeHighPass (sampleRate, 3500.0 + 1500.0 * brightness), 2);
    applyDecay (out, sampleRate, kDecay);
    return finish (std::move (out), sampleRate, 0.85f);
}

Samples ride (double sampleRate, float bellHz, unsigned seed)
{
    constexpr float kDecay = 0.45f;
    // Bell partials, as multiples of bellHz. Higher partials are quieter and shorter: ratio 2.76
    // gets gain ≈ 0.091 and tau ≈ 0.163 s.
    constexpr float kPartialRatios[] = { 1.0f, 2.76f, 5.40f, 8.93f };
    const int length = lengthFor (sampleRate, kDecay);

    auto wash = metal (length, sampleRate, 1.6f);
    mixInto (wash, whiteNoise (length, seed), 0.5f);
    filter (wash, juce::IIRCoefficients::makeHighPass (sampleRate, 6000.0), 2);
    applyDecay (wash, sampleRate, kDecay);

    Samples out ((size_t) length, 0.0f);
    for (auto ratio : kPartialRatios)
        mixInto (out, sweptSine (sampleRate, length, bellHz * ratio, bellHz * ratio, 1.0f, kDecay / ratio), 0.25f / ratio);
    mixInto (out, wash, 1.0f);
    return finish (std::move (out), sampleRate, 0.7f);
}

Samples tambourine (double sampleRate)
{
    constexpr float kDecay = 0.06f;
    // The extra 0.02 s makes room for the second strike.
    const int length = lengthFor (sampleRate, kDecay, 0.02);
    auto out = whiteNoise (length, 54);
    filter (out, juce::IIRCoefficients::makeBandPass (sampleRate, 7500.0, 2.0), 2);

    for (size_t i = 0; i < out.size(); ++i)
    {
        // Each sample takes the louder of two decays, the second starting 20 ms later at 0.7 of
        // the level.
        const auto t = (float) (i / sampleRate);
        // Two jingle strikes a moment apart.
        out[i] *= std::max (expDecay (t, kDecay), t >= 0.02f ? 0.7f * expDecay (t - 0.02f, kDecay) : 0.0f);
    }
    return finish (std::move (out), sampleRate, 0.6f);
}

Samples cowbell (double sampleRate)
{
    constexpr float kDecay = 0.09f;
    const int length = lengthFor (sampleRate, kDecay);
    Samples out ((size_t) length, 0.0f);
    // Two square waves at 540 and 800 Hz, each at ±0.5, band-passed around 800 Hz below.
    for (auto hz : { 540.0, 800.0 })
    {
        double phase = 0.0;
        for (auto& s : out)
        {
            s += phase < 0.5 ? 0.5f : -0.5f;
            phase += hz / sampleRate;
            phase -= std::floor (phase);
        }
    }
    filter (out, juce::IIRCoefficients::makeBandPass (sampleRate, 800.0, 0.8));
    applyDecay (out, sampleRate, kDecay);
    return finish (std::move (out), sampleRate, 0.6f);
}
} // namespace drumkit
