// Voicing decision, note choice with hysteresis, correction smoothing and the wet/dry mix.
#include "effects/pitch/QorVoiceCorrectionCore.h"

#include "effects/pitch/QorPitchCorrectionBrain.h"

#include <cmath>

// Each shifter runs even at a ratio of exactly 1, so the wet path keeps its one-frame latency at
// every ratio and stays aligned with the dry ring read dryDelay samples back.
QorVoiceCorrectionCore::QorVoiceCorrectionCore()
{
    for (auto& s : shifters)
        s.alwaysProcess = true;
}

void QorVoiceCorrectionCore::prepare (double newSampleRate)
{
    detector.prepare (newSampleRate);
    sampleRate = newSampleRate;
    clear();
    for (auto& s : shifters)
        s.sampleRate = newSampleRate;
    // The dry copy is delayed by the shifter latency (1024 samples), so a partial mix blends the
    // dry and wet signals in step; ringLength 2048 holds that delay plus one slice.
    dryDelay = QorPitchShifter::latency;
    prepared = true;
}

void QorVoiceCorrectionCore::clear() noexcept
{
    currentCorrection = targetCorrection = 0.0f;
    heldSeconds = unvoicedSeconds = 0.0f;
    targetNote = -1;
    voiced = false;
    for (auto& ring : dryRings)
        ring.fill (0.0f);
    ringPosition = 0;
    for (auto& s : shifters)
    {
        s.clear();
        s.pitchRatio = 1.0f;
    }
    detector.resetRequested = true;
}

void QorVoiceCorrectionCore::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto mix = amount.load();
    const auto channels = block.getNumChannels();
    // Amount 0, an unprepared core or more than maxChannels channels leaves the block untouched.
    if (mix <= 0.0f || ! prepared.load() || channels == 0 || channels > (std::size_t) maxChannels || ! (sampleRate > 0.0))
        return;

    const auto numSamples = (int) block.getNumSamples();
    // Pitch is detected on channel 0 only, and the target is updated once per block, while the
    // glide towards it advances every 64-sample slice.
    detector.processStrided (block.getChannelPointer (0), numSamples);
    updateTarget (numSamples / sampleRate);

    for (int start = 0; start < numSamples; start += sliceLength)
        processSlice (block, (std::size_t) start, std::min (sliceLength, numSamples - start), mix);
}

void QorVoiceCorrectionCore::updateTarget (double blockSeconds) noexcept
{
    const float f = detector.frequency.load();
    const float c = detector.confidence.load();
    // Confidence hysteresis: entering the voiced state needs more than 0.72, staying in it only
    // more than 0.58.
    const auto isVoiced = f > 65.0f && f < 1100.0f && c > (voiced ? 0.58f : 0.72f);

    if (! isVoiced)
    {
        unvoicedSeconds += (float) blockSeconds;
        // Dropouts shorter than 35 ms keep the last target, so brief confidence dips do not pull
        // the correction towards zero.
        if (unvoicedSeconds > 0.035f)
        {
            voiced = false;
            targetCorrection = 0.0f;
            heldSeconds = 0.0f;
            targetNote = -1;
        }
        return;
    }

    unvoicedSeconds = 0.0f;
    const auto currentKey = key.load();
    // Converts the frequency to a MIDI note number: 220 Hz gives 69 + 12·log2(0.5) = 57.
    const auto m = 69.0f + 12.0f * std::log2 (f / 440.0f);
    auto note = QorPitchCorrectionBrain::nearestAllowed (m, currentKey);

    // The held note wins while the pitch stays within half the distance to the new note plus 0.18
    // semitone: with target 60, nearest 62 and m = 61.1, 1.1 < 1.18 keeps 60, but m = 61.2
    // switches.
    if (targetNote >= 0 && targetNote != note && QorPitchCorrectionBrain::isAllowed (targetNote, currentKey)
        && std::abs (m - (float) targetNote) < 0.5f * std::abs ((float) (note - targetNote)) + 0.18f)
        note = targetNote;

    if (note == targetNote)
        heldSeconds += (float) blockSeconds;
    else
        heldSeconds = 0.0f;
    targetNote = note;

    const auto band = 0.4f * humanize.load();
    const auto deviation = m - (float) note;
    // Humanize leaves up to 0.4 semitone uncorrected, so the pitch is pulled only to the band
    // edge: with band 0.2, m = 60.3 and note 60, the correction is 0.2 − 0.3 = −0.1.
    targetCorrection = juce::jlimit (-2.0f, 2.0f, juce::jlimit (-band, band, deviation) - deviation);
    voiced = true;
}

void QorVoiceCorrectionCore::processSlice (const juce::dsp::AudioBlock<float>& block, std::size_t start, int n, float mix) noexcept
{
    float factor = 1.0f;
    if (voiced)
    {
        const auto s = speed.load();
        // Speed 0 gives a 0.4 s time constant, 0.5 gives 0.4·0.05 = 20 ms, and ≥ 0.995 gives 0 for
        // an instant jump. Humanize adds up to 0.15 s, reached after 0.3 s on one note.
        const auto seconds = (s >= 0.995f ? 0.0f : 0.4f * std::pow (0.0025f, s))
                             + 0.15f * humanize.load() * std::min (heldSeconds / 0.3f, 1.0f);
        if (seconds > 0.0f)
            factor = 1.0f - std::exp (-(float) n / (seconds * (float) sampleRate));
    }
    else
    {
        // While unvoiced, the correction relaxes towards the target with a 60 ms time constant.
        factor = 1.0f - std::exp (-(float) n / (0.06f * (float) sampleRate));
    }
    currentCorrection += (targetCorrection - currentCorrection) * factor;
    const auto ratio = std::pow (2.0f, currentCorrection / 12.0f);

    // Every channel starts at the same ring position, so all channels get the same delay. The
    // position advances once, after the loop.
    const auto startPosition = ringPosition;
    for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* data = block.getChannelPointer (ch) + start;
        auto& ring = dryRings[ch];
        auto& delayed = mixScratch[ch];
        auto position = startPosition;
        for (int i = 0; i < n; ++i)
        {
            ring[(size_t) position] = data[i];
            // Adding ringLength keeps the index non-negative before the modulo.
            delayed[(size_t) i] = ring[(size_t) ((position - dryDelay + ringLength) % ringLength)];
            position = (position + 1) % ringLength;
        }

        shifters[ch].pitchRatio = ratio;
        shifters[ch].process (data, n);

        // Mixes of 0.999 and above stay fully wet and skip the blend.
        if (mix < 0.999f)
            for (int i = 0; i < n; ++i)
                data[i] = data[i] * mix + delayed[(size_t) i] * (1.0f - mix);
    }
    ringPosition = (startPosition + n) % ringLength;
}
