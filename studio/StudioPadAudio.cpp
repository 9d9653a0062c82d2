// The studio engine's audio-pad operations: loading and removing a pad's file, the reversed copy
// built in the background, preview, the waveform report and the pad's playback settings.
#include "studio/StudioEngine.h"

#include "audio/QorReverseCache.h"
#include "audio/LooseFileResolver.h"
#include "sampler/WholeFileReads.h"

#include <cmath>

namespace
{
// The preview pad never raises the scene scan limit.
constexpr int previewPad = 99;
// Files shorter than this get no pre-read.
constexpr int preReadSamples = 2048;

bool isPadIndex (int channel, int pad) noexcept
{
    return channel >= 0 && channel < StudioEngine::numChannels && pad >= 0 && pad < StudioEngine::numPads;
}

// Rounds half away from zero.
juce::int64 nearestSample (double x) noexcept { return std::llround (x); }

/** Settings reach the audio thread already sane: a non-finite value becomes the fallback. */
template <typename T>
T finiteOr (T value, T fallback) noexcept
{
    // NaN and infinities are replaced by the fallback.
    return std::isfinite (value) ? value : fallback;
}

/** The sample where the reversed region starts in the reversed file, read ahead before installing it. */
juce::int64 reversedRegionStart (const LivePadAudioPlayer& player, juce::int64 total)
{
    // The trim end in samples maps to the reversed start as total minus end. For example,
    // trimStart 1 s, trimLength 0.5 s at 48000 Hz with 200000 samples gives an end of 72000 and a
    // start of 128000. A non-positive trim length starts at 0.
    const double trimLength = player.trimLength.load();
    if (trimLength <= 0.0)
        return 0;
    const double end = (player.trimStart.load() + trimLength) * player.fileSampleRate.load();
    const auto h = juce::jlimit ((juce::int64) 0, total, nearestSample (juce::jlimit (0.0, (double) total, end)));
    return juce::jmax ((juce::int64) 0, total - h);
}
} // namespace

void StudioEngine::loadPadAudioFile (int channel, int pad, const juce::String& path)
{
    if (! isPadIndex (channel, pad))
        return;

    auto& player = padAudio[(size_t) channel][(size_t) pad];
    auto& seconds = padAudioSeconds[(size_t) channel][(size_t) pad];

    // An empty path unloads the pad and zeroes its length. Other paths that cannot be opened
    // return early.
    if (path.isEmpty())
    {
        player.unload();
        seconds = 0.0;
        return;
    }

    const auto file = findFileLoosely (path);
    if (! wholefile::isRegularFile (file))
        return;

    {
        const std::unique_ptr<juce::AudioFormatReader> probe (formatManager.createReaderFor (file));
        seconds = (probe != nullptr && probe->sampleRate > 0.0) ? (double) probe->lengthInSamples / probe->sampleRate : 0.0;
    }

    std::unique_ptr<juce::AudioFormatReader> source (formatManager.createReaderFor (file));
    if (source == nullptr)
        return;

    // An unusable file leaves the pad exactly as it was, still playing its previous file.
    if (source->sampleRate <= 0.0 || source->lengthInSamples < 1 || source->numChannels < 1)
        return;

    auto peaks = LivePadAudioPlayer::computeWaveform (*source);
    // For 2048 samples or more the pre-read is 2048; for fewer it is zero.
    const int preRead = source->lengthInSamples > preReadSamples - 1 ? preReadSamples : 0;
    auto opened = LivePadAudioPlayer::openBuffered (std::move (source),
                                                    std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (file)),
                                                    padDiskThread, 0, preRead);
    if (opened.reader == nullptr)
        return;
    // The waveform is computed from the source reader before that reader moves into the buffered
    // player.
    player.installFile (std::move (opened), std::move (peaks), file.getFullPathName());

    if (pad != previewPad)
    {
        int limit = sceneScanLimit.load();
        while (limit < pad + 1 && ! sceneScanLimit.compare_exchange_weak (limit, pad + 1))
        {
        }
    }

    setEngineLog (juce::String::fromUTF8 ("🎵 Áudio carregado no Pad ") + juce::String (pad));

    // A reverse asked for earlier is rebuilt for the new file.
    if (player.reverseRequested.load() && ! player.reverseReady.load() && ! player.reverseJobRunning.load()
        && player.loaded.load())
        queuePadReverseJob (channel, pad);
}

void StudioEngine::queuePadReverseJob (int channel, int pad)
{
    workerPool.addJob ([this, channel, pad] { buildReversedPadAudio (channel, pad); });
}

// Runs on the worker pool. The compare-exchange lets only one build per player run at a time. The
// captured generation keeps a file replaced during the build from receiving a reverse made from
// the old one.
void StudioEngine::buildReversedPadAudio (int channel, int pad)
{
    auto& player = padAudio[(size_t) channel][(size_t) pad];
    if (player.reverseReady.load())
        return;

    bool expected = false;
    if (! player.reverseJobRunning.compare_exchange_strong (expected, true))
        return;

    const int generation = player.generation.load();
    const auto path = player.getFilePath();
    const auto total = player.totalSamples.load();

    if (path.isNotEmpty() && total > 0)
    {
        const juce::File source (path);
        const auto reversed = QorReverseCache::reversedCopyOf (formatManager, source, total);

        if (reversed.existsAsFile() && player.generation.load() == generation)
        {
            const auto start = reversedRegionStart (player, total);
            // The pre-read never reaches past the samples that follow the start.
            const int preRead = (int) juce::jmin ((juce::int64) preReadSamples, total - start);
            auto opened = LivePadAudioPlayer::openBuffered (
                std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (reversed)),
                std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (reversed)), padDiskThread,
                start, preRead);
            if (opened.reader != nullptr)
                player.installReversed (std::move (opened), generation);
        }
    }

    // Cleared on every path after the claim, so a later request can queue a build again.
    player.reverseJobRunning = false;
}

void StudioEngine::setPadAudioReverse (int channel, int pad, bool on)
{
    if (! isPadIndex (channel, pad))
        return;

    auto& player = padAudio[(size_t) channel][(size_t) pad];
    player.reverseRequested = on;
    // Turning reverse on queues a build only when none is ready or running and audio is loaded.
    if (on && ! player.reverseReady.load() && ! player.reverseJobRunning.load() && player.loaded.load())
        queuePadReverseJob (channel, pad);
}

void StudioEngine::previewPadAudio (int channel, int pad)
{
    if (! isPadIndex (channel, pad))
        return;

    auto& player = padAudio[(size_t) channel][(size_t) pad];
    if (! player.loaded.load())
        return;

    // The player's position belongs to the audio thread; renderLock keeps the callback out of it.
    const std::lock_guard<std::mutex> guard (renderLock);
    padPlaying[(size_t) channel][(size_t) pad] = true;
    player.restart();
}

juce::String StudioEngine::getPadAudioWaveform (int channel, int pad) const
{
    if (! isPadIndex (channel, pad))
        return "[]";

    // Written as a JSON array, each peak with three decimals; an invalid index gives an empty
    // array.
    const auto peaks = padAudio[(size_t) channel][(size_t) pad].getWaveform();
    juce::String json ("[");
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        if (i > 0)
            json << ",";
        json << juce::String (peaks[i], 3);
    }
    return json + "]";
}

double StudioEngine::getPadAudioFileSeconds (int channel, int pad) const
{
    return isPadIndex (channel, pad) ? padAudioSeconds[(size_t) channel][(size_t) pad].load() : 0.0;
}

void StudioEngine::setPadAudioMode (int channel, int pad, int mode)
{
    if (isPadIndex (channel, pad))
        padAudio[(size_t) channel][(size_t) pad].mode = mode;
}

void StudioEngine::setPadAudioTrim (int channel, int pad, double startSeconds, double lengthSeconds)
{
    if (! isPadIndex (channel, pad))
        return;
    auto& player = padAudio[(size_t) channel][(size_t) pad];
    // Start is at least 0 and length at least 0.02 s; a non-finite length becomes 0.02.
    player.trimStart = juce::jmax (finiteOr (startSeconds, 0.0), 0.0);
    player.trimLength = juce::jmax (finiteOr (lengthSeconds, 0.02), 0.02);
}

void StudioEngine::setPadAudioStretch (int channel, int pad, double ratio)
{
    if (isPadIndex (channel, pad))
        padAudio[(size_t) channel][(size_t) pad].stretch = ratio;
}

void StudioEngine::setPadAudioGain (int channel, int pad, float gain)
{
    if (isPadIndex (channel, pad))
        padAudio[(size_t) channel][(size_t) pad].gain = finiteOr (gain, 0.0f);
}

void StudioEngine::setPadAudioPan (int channel, int pad, float pan)
{
    // Pan is clamped to -1..1, and a non-finite value becomes the centre.
    if (isPadIndex (channel, pad))
        padAudio[(size_t) channel][(size_t) pad].pan = juce::jlimit (-1.0f, 1.0f, finiteOr (pan, 0.0f));
}

void StudioEngine::setPadAudioFades (int channel, int pad, double fadeIn, double fadeOut)
{
    if (! isPadIndex (channel, pad))
        return;
    auto& player = padAudio[(size_t) channel][(size_t) pad];
    // Both fades are clamped to 0..0.5, and non-finite values become 0.
    player.fadeIn = juce::jlimit (0.0, 0.5, finiteOr (fadeIn, 0.0));
    player.fadeOut = juce::jlimit (0.0, 0.5, finiteOr (fadeOut, 0.0));
}
