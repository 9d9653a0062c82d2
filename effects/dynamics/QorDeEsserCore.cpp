// De-esser processing: crossover split, high-band envelope, gain reduction above the threshold.
#include "effects/dynamics/QorDeEsserCore.h"

#include <cmath>

QorDeEsserCore::QorDeEsserCore()
{
    crossover.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    // This cutoff is replaced on the first process, which sets the crossover from the frequency
    // setting.
    crossover.setCutoffFrequency (2000.0f);
}

void QorDeEsserCore::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    preparedChannels = numChannels;
    // Prepared for at least one channel and blocks of 512 samples.
    crossover.prepare ({ newSampleRate, 512, (juce::uint32) std::max (numChannels, 1) });
    // -1 never equals a real cutoff, so the next process always pushes the current frequency to
    // the crossover.
    appliedCutoff = -1.0f;
    envelope = 0.0f;

    if (sampleRate > 0.0)
    {
        // Attack and release smoothing factors; at 48000 Hz they are about exp(-1 / 14.4) = 0.933
        // and exp(-1 / 2880) = 0.99965.
        attackCoeff = (float) std::exp (-1.0 / (sampleRate * 0.0003));
        releaseCoeff = (float) std::exp (-1.0 / (sampleRate * 0.06));
    }
}

void QorDeEsserCore::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    // Writing !(sampleRate > 0.0) also refuses a NaN rate and an unprepared core.
    if (! (sampleRate > 0.0) || numChannels == 0 || numChannels > maxChannels || numChannels > preparedChannels)
        return;

    // Caps the cutoff at 0.45 times the rate and sets the crossover only when the value changes.
    const auto cutoff = std::min ((float) (0.45 * sampleRate), frequency.load());
    if (cutoff != appliedCutoff)
    {
        crossover.setCutoffFrequency (cutoff);
        appliedCutoff = cutoff;
    }

    // The atomics are read once, so the whole block uses one consistent set of settings.
    const auto thresholdDb = threshold.load();
    const auto rangeDb = range.load();
    const auto listenOnly = listen.load();

    // The per-sample scratch arrays are sized by maxChannels, which is why process refuses more
    // channels.
    float low[maxChannels], high[maxChannels];

    for (std::size_t i = 0; i < block.getNumSamples(); ++i)
    {
        float detector = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            crossover.processSample (ch, block.getSample (ch, (int) i), low[ch], high[ch]);
            // The detector takes the loudest high band across channels, so every channel gets the
            // same gain.
            detector = std::max (detector, std::abs (high[ch]));
        }

        const auto c = detector > envelope ? attackCoeff : releaseCoeff;
        // One-pole envelope that follows rises with the fast attack factor and falls with the slow
        // release factor.
        envelope = detector + c * (envelope - detector);

        // The -100 dB floor keeps log10 away from zero.
        const auto levelDb = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -100.0f) : -100.0f;
        const auto over = levelDb - thresholdDb;
        // Reduction is 0.875 dB per dB over the threshold, capped at the range: 20 dB over gives
        // 17.5, cut to 12 by the default range, so gain is about 0.251.
        const auto gainDb = over > 0.0f ? -std::min (0.875f * over, rangeDb) : 0.0f;
        const auto gain = gainDb <= -100.0f ? 0.0f : std::pow (10.0f, gainDb / 20.0f);

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((std::size_t) ch)[i] = listenOnly ? high[ch] : low[ch] + high[ch] * gain;
    }

    // Flushes tiny values from the crossover state after each block.
    crossover.snapToZero();
}

void QorDeEsserCore::reset() noexcept
{
    // Before prepare there is nothing to clear.
    if (preparedChannels <= 0)
        return;
    crossover.reset();
    envelope = 0.0f;
}
