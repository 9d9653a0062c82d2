// The file preview: installing a reader, seeking, and mixing the resampled file into the master
// mix in reads that always fit the fixed scratch buffer.
#include "daw/DawPreviewPlayer.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Samples the interpolators may look past the ones they consume. */
constexpr int interpolatorLookAhead = 8;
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

void DawPreviewPlayer::restartInterpolators() noexcept
{
    interpolators[0].reset();
    interpolators[1].reset();
}

std::unique_ptr<juce::BufferingAudioReader> DawPreviewPlayer::install (std::unique_ptr<juce::BufferingAudioReader> newReader,
                                                                       bool loop, double startSeconds)
{
    stop();
    const std::lock_guard<std::mutex> guard (lock);
    std::swap (reader, newReader);
    fileRate = reader != nullptr ? reader->sampleRate : 0.0;
    length = reader != nullptr ? reader->lengthInSamples : 0;
    readPosition = loopStart = positionFor (startSeconds);
    restartInterpolators();
    lengthSeconds = fileRate > 0.0 ? (double) length / fileRate : 0.0;
    positionSeconds = fileRate > 0.0 ? (double) readPosition / fileRate : 0.0;
    looping = loop;
    playing = reader != nullptr;
    return newReader;
}

void DawPreviewPlayer::seek (double seconds)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! (fileRate > 0.0))
        return;
    readPosition = loopStart = positionFor (seconds);
    restartInterpolators();
    positionSeconds = (double) readPosition / fileRate;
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
        if (readPosition >= length)
        {
            if (! looping.load())
            {
                playing = false;
                break;
            }
            readPosition = loopStart;
            restartInterpolators();
            if (readPosition >= length)
                break;
        }
        // A read never runs past the file's end, so a loop wraps on the sample and a one-shot
        // stops on it.
        const auto remainingOut = (juce::int64) std::ceil ((double) (length - readPosition) / ratio);
        const int count = (int) std::min<juce::int64> ({ (juce::int64) (numSamples - done), (juce::int64) maxChunk,
                                                         std::max<juce::int64> (remainingOut, 1) });
        const int wanted = std::min ((int) std::ceil (ratio * count) + interpolatorLookAhead, scratchSamples);
        const int toRead = (int) std::min<juce::int64> (length - readPosition, wanted);
        scratch.clear (0, wanted);
        // Both channels asked for: a mono file is copied into the second one.
        reader->read (&scratch, 0, toRead, readPosition, true, true);

        const int used = interpolators[0].processAdding (ratio, scratch.getReadPointer (0), mix.getWritePointer (0, done),
                                                         count, previewGain);
        interpolators[1].processAdding (ratio, scratch.getReadPointer (1), mix.getWritePointer (1, done), count, previewGain);
        readPosition += used;
        done += count;
        if (readPosition >= length && ! looping.load())
        {
            playing = false;
            break;
        }
    }
    positionSeconds = (double) std::min (readPosition, length) / fileRate;
}
