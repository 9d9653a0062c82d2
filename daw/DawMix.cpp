// The block steps shared by the live callback and offline renders.
#include "daw/DawMix.h"

#include <algorithm>
#include <cmath>

namespace
{
// On the first four inputs the monitored gain is 0.8 × 1.5 = 1.2; any later input gets 1.5 alone.
constexpr float inputTrim = 0.8f;
constexpr float monitorBoost = 1.5f;
/** The first inputs (those the engine meters) are trimmed before the boost. */
constexpr int trimmedInputs = 4;

/** The master fade factor at time t (seconds from the timeline start). */
double masterFadeAt (double t, double fadeIn, double fadeOut, double projectSeconds) noexcept
{
    // Fade-in rises linearly from 0 at t = 0 to 1 at fadeIn seconds; a negative t leaves it at 1.
    // With fadeIn 2 s, t = 0.5 gives 0.25.
    double f = 1.0;
    if (t >= 0.0 && fadeIn > 0.0)
        f = std::clamp (t / fadeIn, 0.0, 1.0);
    // Past the project's end remaining is negative, so no fade-out applies there. With a 60 s
    // project and a 4 s fade-out, t = 58 gives 0.5.
    const double remaining = projectSeconds - t;
    if (fadeOut > 0.0 && projectSeconds > 0.0 && remaining >= 0.0)
        f *= std::clamp (remaining / fadeOut, 0.0, 1.0);
    return f;
}

// Non-finite samples are zeroed first, so the clip only ever sees finite values.
void sanitiseChannel (float* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (data[i]))
            data[i] = 0.0f;
    juce::FloatVectorOperations::clip (data, data, -1.0f, 1.0f, numSamples);
}
} // namespace

namespace dawmix
{
void renderTrack (DawTrack& track, juce::AudioBuffer<float>& buffer, const TrackBlock& block) noexcept
{
    const int n = block.timing.numSamples;
    buffer.clear (0, n);

    if (track.type.load() == DawTrack::audioTrack)
    {
        // Clips need a valid tempo to place them, but input monitoring below still runs when
        // stopped or without a tempo.
        if (block.tempoValid)
            track.renderAudioClips (buffer, block.timing, block.playing, block.offline);
        const int input = track.inputChannel.load();
        // An input index outside 0..numInputs-1, or with a null channel, is not monitored.
        if (input >= 0 && input < block.numInputs && block.inputs[input] != nullptr && track.monitoring.load())
        {
            const float g = input < trimmedInputs ? inputTrim * monitorBoost : monitorBoost;
            for (int ch = 0; ch < 2; ++ch)
                buffer.addFrom (ch, 0, block.inputs[input] + block.offset, n, g);
        }
    }
    else
    {
        // When a live block cannot take the synthesiser's lock, renderMidi renders nothing and
        // this stays the silence cleared above.
        track.renderMidi (buffer, block.timing, block.playing && block.tempoValid, block.offline);
        track.processClipFxMidi (buffer, n, block.playing, block.offline);
    }
    track.processFx (buffer, n, block.offline);
}

bool isHeard (const DawTrack& track, bool anySolo) noexcept
{
    return ! track.muted.load() && (! anySolo || track.soloed.load());
}

void addToMix (const DawTrack& track, const juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& mix,
               int numSamples) noexcept
{
    const float v = track.volume.load(), p = track.pan.load();
    // Pan only lowers the opposite side, with no centre cut. At v = 1 and p = 0.5, left is 0.5 and
    // right stays 1.
    mix.addFrom (0, 0, buffer, 0, 0, numSamples, v * (p > 0.0f ? 1.0f - p : 1.0f));
    mix.addFrom (1, 0, buffer, 1, 0, numSamples, v * (p < 0.0f ? 1.0f + p : 1.0f));
}

void applyMasterGain (QorMasterBus& bus, juce::AudioBuffer<float>& mix, int numSamples, double secondsPerBeat,
                      double startBeat, double endBeat, bool playing, double projectLengthBeats) noexcept
{
    double f0 = 1.0, f1 = 1.0;
    if (playing && secondsPerBeat > 0.0)
    {
        const double fadeIn = bus.fadeInSeconds.load(), fadeOut = bus.fadeOutSeconds.load();
        const double projectSeconds = secondsPerBeat * projectLengthBeats;
        f0 = masterFadeAt (secondsPerBeat * startBeat, fadeIn, fadeOut, projectSeconds);
        f1 = masterFadeAt (secondsPerBeat * endBeat, fadeIn, fadeOut, projectSeconds);
    }
    const float volume = bus.gain.load();
    // A negative previousGain means no block before this one, so the first block starts at the
    // current volume without a slide.
    const float previous = bus.previousGain < 0.0f ? volume : bus.previousGain;
    const auto g0 = (float) (f0 * previous), g1 = (float) (f1 * volume);
    bus.previousGain = volume;
    // The ramp is skipped only when both ends are unity gain.
    if (std::abs (g0 - 1.0f) < 1e-6f && std::abs (g1 - 1.0f) < 1e-6f)
        return;
    // A volume change slides over the block instead of stepping.
    for (int ch = 0; ch < 2; ++ch)
        mix.applyGainRamp (ch, 0, numSamples, g0, g1);
}

void sanitise (juce::AudioBuffer<float>& mix, int numSamples) noexcept
{
    sanitiseChannel (mix.getWritePointer (0), numSamples);
    sanitiseChannel (mix.getWritePointer (1), numSamples);
}
} // namespace dawmix
