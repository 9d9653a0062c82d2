// Audio clip playback: each clip's trimmed region of its file (or of its reversed copy) read
// through the buffered reader, faded, resampled onto the timeline by the clip's stretch, scaled by
// its gain and panned, or handed to its clip chain. Runs on the rendering thread with the track's
// clipLock held.
#include "daw/DawTrack.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double minimumFadeInSeconds = 0.006;
constexpr double minimumFadeOutSeconds = 0.04;
/** Samples the interpolators may look past the ones they consume. */
constexpr int interpolatorLookAhead = 8;
/** Input samples by which the interpolators' output trails their input. */
constexpr int latency = (int) juce::LagrangeInterpolator::getBaseLatency();
/** Further drift than this between the expected and the actual file position resynchronises. */
constexpr juce::int64 resyncToleranceSamples = 3;
constexpr int renderReadTimeoutMs = 10000;

float smoothStep (double x) noexcept
{
    x = std::clamp (x, 0.0, 1.0);
    return (float) (x * x * (3.0 - 2.0 * x));
}

/** The clip's fade gain at a file position inside the trimmed region [u, end). */
float fadeGainAt (juce::int64 position, juce::int64 u, juce::int64 end, double fadeIn, double fadeOut) noexcept
{
    const double i = (double) (position - u);
    const double j = (double) (end - position);
    float gain = 1.0f;
    if (i < fadeIn)
        gain = smoothStep (i / fadeIn);
    if (j < fadeOut)
        gain = std::min (gain, smoothStep (j / fadeOut));
    return gain;
}
} // namespace

void DawClipAudio::renderInto (juce::AudioBuffer<float>& output, const BlockTiming& block,
                               juce::AudioBuffer<float>& readScratch, bool waitForData) noexcept
{
    const int n = block.numSamples;
    if (! ready.load() || reader == nullptr || ! (block.samplesPerBeat > 0.0) || ! (block.secondsPerBeat > 0.0)
        || fileSampleRate <= 0.0 || readScratch.getNumChannels() < 2)
    {
        playing = false;
        return;
    }

    const double rate = fileSampleRate;
    const double visible = visibleSeconds();
    const juce::int64 u = std::llround (rate * offset);
    const juce::int64 end = std::min (std::llround (rate * (offset + visible)), lengthInSamples);
    if (u >= end)
    {
        playing = false;
        return;
    }

    // The reversed copy is read forwards over the mirrored region.
    const bool useReversed = reversed.load() && reversedReader != nullptr;
    auto* source = useReversed ? reversedReader.get() : reader.get();
    const juce::int64 from0 = useReversed ? lengthInSamples - end : u;
    const juce::int64 end0 = useReversed ? lengthInSamples - u : end;
    if (useReversed != playedReversed)
        playing = false;
    playedReversed = useReversed;

    const double clipStretch = stretch.load();
    const double clipStart = start;
    const double clipEnd = clipStart + visible / block.secondsPerBeat * clipStretch;
    const double blockEnd = block.startBeat + n / block.samplesPerBeat;
    const double from = std::max (block.startBeat, clipStart);
    const double to = std::min (clipEnd, blockEnd);
    if (from >= to)
    {
        playing = false;
        return;
    }
    const int o0 = std::clamp ((int) std::floor ((from - block.startBeat) * block.samplesPerBeat + 0.5), 0, n);
    const int o1 = std::clamp ((int) std::floor ((to - block.startBeat) * block.samplesPerBeat + 0.5), 0, n);
    if (o0 >= o1)
    {
        playing = false;
        return;
    }

    const juce::int64 expected = from0 + std::llround (block.secondsPerBeat * (from - clipStart) * rate / clipStretch);
    bool prime = false;
    if (! playing || std::abs (block.bpm - previousTempo) > 1e-9 || std::abs (expected - readPosition) > resyncToleranceSamples)
    {
        interpolators[0].reset();
        interpolators[1].reset();
        readPosition = expected;
        prime = true;
    }
    previousTempo = block.bpm;
    if (readPosition >= end0)
    {
        playing = false;
        return;
    }

    const double outputRate = block.samplesPerBeat / block.secondsPerBeat;
    const double ratio = rate / outputRate / clipStretch;
    const double region = (double) (end0 - from0);
    const double fadeInLength = std::max (std::min (region, rate * fadeIn.load()), std::min (region, rate * minimumFadeInSeconds));
    const double fadeOutLength = std::max (std::min (region, rate * fadeOut.load()), std::min (region, rate * minimumFadeOutSeconds));
    const float clipGain = gain.load();
    const bool stereoOut = output.getNumChannels() > 1;

    // Each chunk of output needs at most ceil(ratio * chunk) + look-ahead input samples: keep
    // that within the scratch so no block size or stretch ever needs a bigger buffer.
    const int capacity = readScratch.getNumSamples();
    const int maxChunk = std::max (1, (int) std::floor ((capacity - interpolatorLookAhead - 2 * latency - 1) / ratio));
    if (waitForData)
        source->setReadTimeout (renderReadTimeoutMs);

    for (int done = o0; done < o1 && readPosition < end0;)
    {
        // The interpolators answer `latency` input samples late: they read that far ahead of the
        // heard position, and after a jump they are first primed with the samples around it.
        const int count = std::min (o1 - done, maxChunk);
        const int primed = prime ? 2 * latency : 0;
        const juce::int64 fetchStart = readPosition + latency - primed;
        const int fetched = std::min ((int) std::ceil (ratio * count) + interpolatorLookAhead + primed, capacity);
        readScratch.clear (0, fetched);
        const juce::int64 readFrom = std::max (fetchStart, from0);
        const int skipped = (int) (readFrom - fetchStart);
        const int toRead = (int) std::clamp<juce::int64> (end0 - readFrom, 0, fetched - skipped);
        // Both channels requested: a mono file is copied into the second one.
        if (toRead > 0)
            source->read (&readScratch, skipped, toRead, readFrom, true, true);

        for (int i = skipped; i < skipped + toRead; ++i)
        {
            const float g = fadeGainAt (fetchStart + i, from0, end0, fadeInLength, fadeOutLength);
            if (g < 1.0f)
            {
                readScratch.getWritePointer (0)[i] *= g;
                readScratch.getWritePointer (1)[i] *= g;
            }
        }

        if (prime)
        {
            float discard[2 * latency];
            for (int ch = 0; ch < 2; ++ch)
                interpolators[ch].process (1.0, readScratch.getReadPointer (ch), discard, primed);
            prime = false;
        }
        const int used = interpolators[0].processAdding (ratio, readScratch.getReadPointer (0, primed),
                                                         output.getWritePointer (0, done), count, clipGain);
        interpolators[1].processAdding (ratio, readScratch.getReadPointer (1, primed),
                                        output.getWritePointer (stereoOut ? 1 : 0, done), count, clipGain);
        readPosition += used;
        done += count;
    }

    if (waitForData)
        source->setReadTimeout (0);
    playing = true;
}

void DawTrack::renderAudioClips (juce::AudioBuffer<float>& output, const DawClipAudio::BlockTiming& block,
                                 bool transportPlaying, bool waitForLocks) noexcept
{
    std::unique_lock<std::mutex> guard (clipLock, std::defer_lock);
    if (waitForLocks)
        guard.lock();
    else if (! guard.try_lock())
        return;

    // Clip chains are looked up only while their lock is held; when it is busy the clips play
    // dry for this block.
    std::unique_lock<std::mutex> fxGuard (fx.fxLock, std::defer_lock);
    if (waitForLocks)
        fxGuard.lock();
    else
        (void) fxGuard.try_lock();

    const int n = block.numSamples;
    for (auto& clip : audioClips)
    {
        if (auto* slot = fxGuard.owns_lock() ? fx.chainOfClip (clip->id) : nullptr)
        {
            renderClipThroughFx (*clip, *slot, output, block, transportPlaying, waitForLocks);
            continue;
        }
        if (! transportPlaying || clip->muted)
        {
            clip->stopPlayback();
            continue;
        }
        if (clip->pan == 0.0f)
        {
            clip->renderInto (output, block, readScratch, waitForLocks);
            continue;
        }
        clipScratch.clear (0, n);
        clip->renderInto (clipScratch, block, readScratch, waitForLocks);
        const float p = clip->pan;
        clipScratch.applyGain (0, 0, n, p > 0.0f ? 1.0f - p : 1.0f);
        clipScratch.applyGain (1, 0, n, p < 0.0f ? 1.0f + p : 1.0f);
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.addFrom (ch, 0, clipScratch, std::min (ch, 1), 0, n);
    }
}
