// The file preview: installing a reader, seeking, and mixing the resampled file into the master
// mix in reads that always fit the fixed scratch buffer.
#include "daw/DawPreviewPlayer.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Samples the interpolators may look past the ones they consume. */
constexpr int interpolatorLookAhead = 8;
/** File samples by which the interpolators' output trails their input. */
constexpr int latency = (int) juce::LagrangeInterpolator::getBaseLatency();
} // namespace

DawPreviewPlayer::DawPreviewPlayer() : scratch (2, scratchSamples) {}

juce::int64 DawPreviewPlayer::positionFor (double seconds) const noexcept
{
    if (! (fileRate > 0.0))
        return 0;
    const double s = std::isfinite (seconds) ? std::max (seconds, 0.0) : 0.0;
    const auto p = (juce::int64) std::llround (std::min (s * fileRate, (double) length));
    return p < length ? p : 0;
}

juce::int64 DawPreviewPlayer::heardPosition() const noexcept
{
    return primed ? feedPosition - latency : feedPosition;
}

void DawPreviewPlayer::restartAt (juce::int64 position) noexcept
{
    interpolators[0].reset();
    interpolators[1].reset();
    feedPosition = position;
    primed = false;
}

bool DawPreviewPlayer::prime() noexcept
{
    // After these, the first output sample is the file sample at the restart position.
    const int toRead = (int) std::clamp<juce::int64> (length - feedPosition, 0, latency);
    scratch.clear (0, latency);
    if (toRead > 0 && ! reader->read (&scratch, 0, toRead, feedPosition, true, true))
        return false;
    float discard[latency];
    for (int ch = 0; ch < 2; ++ch)
        interpolators[ch].process (1.0, scratch.getReadPointer (ch), discard, latency);
    feedPosition += latency;
    primed = true;
    return true;
}

std::unique_ptr<juce::BufferingAudioReader> DawPreviewPlayer::install (std::unique_ptr<juce::BufferingAudioReader> newReader,
                                                                       bool loop, double startSeconds)
{
    stop();
    const std::lock_guard<std::mutex> guard (lock);
    std::swap (reader, newReader);
    fileRate = reader != nullptr ? reader->sampleRate : 0.0;
    length = reader != nullptr ? reader->lengthInSamples : 0;
    loopStart = positionFor (startSeconds);
    restartAt (loopStart);
    lengthSeconds = fileRate > 0.0 ? (double) length / fileRate : 0.0;
    positionSeconds = fileRate > 0.0 ? (double) loopStart / fileRate : 0.0;
    looping = loop;
    playing = reader != nullptr;
    return newReader;
}

void DawPreviewPlayer::seek (double seconds)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! (fileRate > 0.0))
        return;
    loopStart = positionFor (seconds);
    restartAt (loopStart);
    positionSeconds = (double) loopStart / fileRate;
}

void DawPreviewPlayer::stop() noexcept
{
    playing = false;
    looping = false;
}

void DawPreviewPlayer::mixInto (juce::AudioBuffer<float>& mix, int numSamples, double outputRate) noexcept
{
    if (! playing.load() || numSamples < 1 || ! (outputRate > 0.0) || mix.getNumChannels() < 2)
        return;
    std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock() || reader == nullptr || ! (fileRate > 0.0))
        return;

    const double ratio = fileRate / outputRate;
    const int maxChunk = std::max (1, (int) std::floor ((scratchSamples - interpolatorLookAhead - 1) / ratio));
    for (int done = 0; done < numSamples;)
    {
        if (heardPosition() >= length)
        {
            if (! looping.load() || loopStart >= length)
            {
                playing = false;
                break;
            }
            restartAt (loopStart);
        }
        if (! primed && ! prime())
            break;

        // Output never runs past the file's end, so a loop wraps on its sample and a one-shot
        // stops on it.
        const auto remainingOut = (juce::int64) std::ceil ((double) (length - heardPosition()) / ratio);
        const int count = (int) std::min<juce::int64> ({ (juce::int64) (numSamples - done), (juce::int64) maxChunk,
                                                         std::max<juce::int64> (remainingOut, 1) });
        const int wanted = std::min ((int) std::ceil (ratio * count) + interpolatorLookAhead, scratchSamples);
        const int toRead = (int) std::clamp<juce::int64> (length - feedPosition, 0, wanted);
        scratch.clear (0, wanted);
        // Both channels asked for: a mono file is copied into the second one.
        if (toRead > 0)
            reader->read (&scratch, 0, toRead, feedPosition, true, true);

        const int used = interpolators[0].processAdding (ratio, scratch.getReadPointer (0), mix.getWritePointer (0, done),
                                                         count, previewGain);
        interpolators[1].processAdding (ratio, scratch.getReadPointer (1), mix.getWritePointer (1, done), count, previewGain);
        feedPosition += used;
        done += count;
        if (heardPosition() >= length && ! looping.load())
        {
            playing = false;
            break;
        }
    }
    positionSeconds = (double) std::min (heardPosition(), length) / fileRate;
}
