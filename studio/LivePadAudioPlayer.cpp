// Rendering, restarting and reader hand-over of the pad audio player.
#include "studio/LivePadAudioPlayer.h"

#include <cmath>

namespace
{
/** Beyond this many source samples per output sample the stretch is meaningless: play nothing. */
constexpr double maxSpeedRatio = 64.0;
// Fade-in length used at restarts, loop wraps and direction changes: 0.006 s at 48 kHz is 288
// samples.
constexpr double declickSeconds = 0.006;
// Fade-out length after requestStop: 0.03 s at 48 kHz is 1440 samples.
constexpr double stopFadeSeconds = 0.03;

/** The S-curve of every fade: 0 at 0, 1 at 1, flat at both ends. */
float smoothStep (double x) noexcept
{
    // For example, x = 0.25 gives 0.15625 and x = 0.5 gives 0.5.
    x = juce::jlimit (0.0, 1.0, x);
    return (float) (x * x * (3.0 - 2.0 * x));
}

/** Rounds to the nearest integer, halves away from zero, after limiting to [0, limit]. */
juce::int64 nearestWithin (double x, juce::int64 limit) noexcept
{
    // +infinity gives limit; -infinity and NaN, for which x > 0.0 is false, give 0.
    if (! std::isfinite (x))
        return x > 0.0 ? limit : 0;
    return std::llround (juce::jlimit (0.0, (double) limit, x));
}

// Truncates, but never below 1 sample, so a fade can divide by its length even at a zero rate.
int samplesFor (double seconds, double rate) noexcept { return juce::jmax (1, (int) (rate * seconds)); }

/** The reader lock, tried once by the device thread, waited for by an offline render. */
struct ReaderGuard
{
    // held records whether the lock was taken: always when waiting, otherwise only if it was free.
    // The destructor therefore exits only a lock it entered.
    ReaderGuard (const juce::SpinLock& l, bool wait) : lock (l), held (wait ? (l.enter(), true) : l.tryEnter()) {}
    ~ReaderGuard()
    {
        if (held)
            lock.exit();
    }
    const juce::SpinLock& lock;
    const bool held;
    JUCE_DECLARE_NON_COPYABLE (ReaderGuard)
};
} // namespace

// --- Audio thread ---------------------------------------------------------------------------------

void LivePadAudioPlayer::resetInterpolators() noexcept
{
    for (auto& interpolator : interpolators)
        interpolator.reset();
}

// The fade-in restarts from its first sample at the next fill, where fillReadBuffer places its
// origin from declickDone.
void LivePadAudioPlayer::startDeclick() noexcept
{
    declickIn = true;
    declickDone = 0;
}

// Converts the trim, given in seconds, to file sample indices clamped to [0, total]; a length of 0
// or less runs to the end. At 44100 Hz, start 1.0 s and length 0.5 s give 44100..66150. A start
// past the end gives an empty region at total.
LivePadAudioPlayer::Region LivePadAudioPlayer::forwardRegion() const noexcept
{
    const double rate = fileSampleRate.load();
    const auto total = totalSamples.load();
    const double start = trimStart.load();
    const double length = trimLength.load();

    Region region;
    region.start = nearestWithin (start * rate, total);
    region.end = length <= 0.0 ? total : juce::jmax (region.start, nearestWithin (rate * (start + length), total));
    return region;
}

void LivePadAudioPlayer::restart() noexcept
{
    // A pad that is already playing keeps its interpolator state and fades in over the jump. A
    // stopped pad starts clean from silence, with no fade.
    if (playing.load())
    {
        startDeclick();
    }
    else
    {
        resetInterpolators();
        declickIn = false;
    }

    // reverseReady is only ever true while a reversed reader is installed.
    reverseActive = reverseRequested.load() && reverseReady.load();
    const auto region = forwardRegion();
    // In the reversed file, the forward region's end lies at total - end, which is where reversed
    // playback starts.
    position = reverseActive ? totalSamples.load() - region.end : region.start;
    // A restart cancels any stop fade that is in progress.
    stopRequested = false;
    stopDone = 0;
    playing = true;
}

void LivePadAudioPlayer::requestStop() noexcept
{
    // A second request while the fade runs keeps the fade's progress instead of starting it again.
    if (! stopRequested)
        stopDone = 0;
    stopRequested = true;
}

// Fills count samples of readBuffer starting at position but does not move position. advance moves
// it later, by what the interpolators actually consumed, because count includes look-ahead. The
// region fades, the declick and the stop fade are all applied here as gains.
void LivePadAudioPlayer::fillReadBuffer (juce::AudioFormatReader& body, juce::AudioFormatReader& head, Region region,
                                         bool looping, int count) noexcept
{
    const double rate = fileSampleRate.load();
    const auto length = region.end - region.start;
    const auto declickLength = samplesFor (declickSeconds, rate);
    const auto stopLength = samplesFor (stopFadeSeconds, rate);
    const auto fadeInLength = std::llround (juce::jlimit (0.0, 0.5, fadeIn.load()) * (double) length);
    const auto fadeOutLength = std::llround (juce::jlimit (0.0, 0.5, fadeOut.load()) * (double) length);

    auto* left = readBuffer.getWritePointer (0);
    auto* right = readBuffer.getWritePointer (1);

    // Index in readBuffer where the running fade-in began (negative: it began in earlier blocks).
    bool declicking = declickIn;
    // With declickDone at 100, the origin is -100, so buffer sample 0 continues the fade at its
    // 101st sample.
    juce::int64 declickOrigin = -declickDone;

    int filled = 0;
    auto filePosition = position;
    while (filled < count)
    {
        if (filePosition >= region.end)
        {
            if (! looping)
                break;
            filePosition = region.start;
            declicking = true;
            // A wrap inside the buffer starts a new fade-in at the wrapped sample.
            declickOrigin = filled;
        }

        // The body reader drops the blocks behind its read position, so the region's start (where every
        // loop pass and restart begins) comes from the head reader, which never moves on.
        const auto headEnd = region.start + headSamples;
        const bool inHead = filePosition < headEnd;
        const auto pieceEnd = inHead ? juce::jmin (region.end, headEnd) : region.end;
        // A piece never crosses the head's end or the region's end, so each read comes from one
        // reader and the next pass handles the wrap.
        const int piece = (int) juce::jmin ((juce::int64) (count - filled), pieceEnd - filePosition);
        (inHead ? head : body).read (&readBuffer, filled, piece, filePosition, true, true);
        if (inHead && region.end > headEnd)
        {
            // Let the body reader fetch what follows the head while the head plays.
            float left = 0.0f, right = 0.0f;
            float* const peek[] = { &left, &right };
            // The two samples read here are thrown away.
            body.read (peek, 2, headEnd, 1);
        }

        for (int j = 0; j < piece; ++j)
        {
            const int i = filled + j;
            const auto x = filePosition + j;
            float g = 1.0f;

            if (declicking && i - declickOrigin < declickLength)
                g *= smoothStep ((double) (i - declickOrigin) / (double) declickLength);
            if (stopRequested)
            {
                // d counts stop-fade samples from the start of the stop, so the gain reaches 0 at
                // stopLength and stays 0 after it.
                const auto d = stopDone + i;
                g *= d < stopLength ? smoothStep ((double) (stopLength - d) / (double) stopLength) : 0.0f;
            }
            // Region fades are fractions of the region length, capped at one half. A fadeIn of 0.1
            // over 44100 samples gives 4410, so a sample 2205 past the start gets a gain of 0.5.
            if (fadeInLength >= 1 && x - region.start < fadeInLength)
                g *= smoothStep ((double) (x - region.start) / (double) fadeInLength);
            if (fadeOutLength >= 1 && region.end - x < fadeOutLength)
                g *= smoothStep ((double) (region.end - x) / (double) fadeOutLength);

            // The multiply is skipped at unity gain, which is the usual case outside fades.
            if (g < 1.0f)
            {
                left[i] *= g;
                right[i] *= g;
            }
        }

        filled += piece;
        filePosition += piece;
    }

    // A one-shot that ends inside the buffer leaves zeros after its last sample.
    if (filled < count)
        for (int ch = 0; ch < 2; ++ch)
            readBuffer.clear (ch, filled, count - filled);
}

// Moves position by the source samples consumed, wrapping or stopping at the region's end, and
// advances the fade counters. With region 1000..5000, position 4900 and 300 consumed while
// looping: toEnd is 100 and past is 200 % 4000 = 200, so position becomes 1200 with 200 declick
// samples done.
void LivePadAudioPlayer::advance (Region region, bool looping, int consumed) noexcept
{
    const double rate = fileSampleRate.load();
    const auto length = region.end - region.start;
    const auto toEnd = region.end - position;

    declickDone += consumed;
    if (consumed >= toEnd)
    {
        if (looping)
        {
            // Every wrap restarts the fade-in; the last one inside this stretch is the one that counts.
            const auto past = (consumed - toEnd) % length;
            position = region.start + past;
            declickIn = true;
            declickDone = past;
        }
        else
        {
            position = region.end;
            playing = false;
        }
    }
    else
    {
        position += consumed;
    }

    if (declickIn && declickDone >= samplesFor (declickSeconds, rate))
        declickIn = false;

    if (stopRequested)
    {
        stopDone += consumed;
        // Once the stop fade has run its full length, the pad stops and the stop state is cleared
        // for the next stop.
        if (stopDone >= samplesFor (stopFadeSeconds, rate))
        {
            playing = false;
            stopRequested = false;
            stopDone = 0;
        }
    }
}

void LivePadAudioPlayer::renderNextBlock (juce::AudioBuffer<float>& destination, int numSamples, double outputRate) noexcept
{
    // !(outputRate > 0.0) also refuses a NaN rate.
    if (! playing.load() || ! (outputRate > 0.0) || numSamples < 1 || destination.getNumChannels() < 2)
        return;

    // The live device thread only tries the lock. While a loader holds it, this block adds
    // nothing.
    const ReaderGuard guard (readerLock, waitForData.load());
    if (! guard.held || reader == nullptr || headReader == nullptr || readBuffer.getNumSamples() < 16)
        return;

    // Source samples per output sample: a 44100 Hz file at 48000 Hz with stretch 1 gives 0.91875.
    // Stretch 2 halves that and plays slower.
    const double ratio = fileSampleRate.load() / outputRate / stretch.load();
    if (! std::isfinite (ratio) || ratio <= 0.0 || ratio > maxSpeedRatio)
        return;

    const auto total = totalSamples.load();
    const bool reversed = reverseRequested.load() && reverseReady.load() && reversedReader != nullptr
                          && reversedHeadReader != nullptr;
    // When the reversed readers appear or go away, position is mirrored to the same point in the
    // other file and faded in.
    if (reversed != reverseActive)
    {
        position = total - position;
        resetInterpolators();
        startDeclick();
        reverseActive = reversed;
    }

    const auto forward = forwardRegion();
    // The reversed region mirrors the forward one: 1000..5000 of 10000 samples becomes 5000..9000.
    const Region region = reversed ? Region { total - forward.end, total - forward.start } : forward;
    const bool looping = mode.load() == 0;

    // An empty region ends a one-shot. A loop stays marked as playing but renders nothing.
    if (region.end <= region.start)
    {
        if (! looping)
            playing = false;
        return;
    }
    if (position < region.start)
    {
        position = region.start;
        resetInterpolators();
        startDeclick();
    }
    if (position >= region.end)
    {
        if (! looping)
        {
            playing = false;
            return;
        }
        position = region.start;
        startDeclick();
    }

    // Constant-power pan: -1 gives angle 0, with all of the level on the left; 0 gives pi/4, with
    // about 0.707 of the level on each side.
    const double angle = (juce::jlimit (-1.0f, 1.0f, pan.load()) + 1.0) * 0.25 * juce::MathConstants<double>::pi;
    const float level = gain.load();
    const float channelGains[2] = { (float) std::cos (angle) * level, (float) std::sin (angle) * level };

    auto& body = reversed ? *reversedReader : *reader;
    auto& head = reversed ? *reversedHeadReader : *headReader;
    const int capacity = readBuffer.getNumSamples();
    // The largest number of output samples whose source span plus 8 still fits the buffer.
    // Capacity 4096 and ratio 2 give 2043, and ceil(2 * 2043) + 8 = 4094.
    const int largestChunk = juce::jmax (1, (int) ((capacity - 9) / ratio));

    // Loops wrap inside the block, so a loop lasts exactly its region whatever the block size.
    int done = 0;
    // advance can end a one-shot or finish a stop mid-block; the rest of destination is then left
    // untouched.
    while (done < numSamples && playing.load())
    {
        const int chunk = juce::jmin (numSamples - done, largestChunk);
        // The 8 extra samples give the interpolator input beyond the chunk's span.
        const int count = juce::jmin ((int) std::ceil (ratio * chunk) + 8, capacity);
        fillReadBuffer (body, head, region, looping, count);

        int consumed = 0;
        // Each interpolator adds its channel into destination, scaled by its pan gain; consumed is
        // taken from the second call.
        for (int ch = 0; ch < 2; ++ch)
            consumed = interpolators[ch].processAdding (ratio, readBuffer.getReadPointer (ch),
                                                        destination.getWritePointer (ch, done), chunk, count, 0,
                                                        channelGains[ch]);
        // Called once per chunk, after both channels, so the loop and fade state advance only
        // once.
        advance (region, looping, consumed);
        done += chunk;
    }
}

// --- Loading threads ------------------------------------------------------------------------------

LivePadAudioPlayer::OpenedFile LivePadAudioPlayer::openBuffered (std::unique_ptr<juce::AudioFormatReader> body,
                                                                 std::unique_ptr<juce::AudioFormatReader> head,
                                                                 juce::TimeSliceThread& diskThread,
                                                                 juce::int64 firstSample, int preReadCount)
{
    OpenedFile opened;
    if (body == nullptr || head == nullptr)
        return opened;

    opened.sampleRate = body->sampleRate;
    opened.length = body->lengthInSamples;
    opened.channels = (int) body->numChannels;
    // release hands each source reader to its BufferingAudioReader, which then owns it.
    opened.reader = std::make_unique<juce::BufferingAudioReader> (body.release(), diskThread, readAheadSamples);
    opened.head = std::make_unique<juce::BufferingAudioReader> (head.release(), diskThread, 2 * bufferingBlockSamples);

    for (auto* buffering : { opened.reader.get(), opened.head.get() })
    {
        // The pre-read waits up to 2000 ms so the first samples are in memory before playback. The
        // timeout then drops to 0 until applyReadTimeoutLocked sets the mode's timeout on install.
        if (preReadCount > 0)
        {
            juce::AudioBuffer<float> scratch (2, preReadCount);
            buffering->setReadTimeout (2000);
            buffering->read (&scratch, 0, preReadCount, firstSample, true, true);
        }
        buffering->setReadTimeout (0);
    }
    return opened;
}

std::vector<float> LivePadAudioPlayer::computeWaveform (juce::AudioFormatReader& source)
{
    constexpr int numPeaks = 100;
    // Splits the file into 100 equal chunks. A 44100-sample file gives chunks of 441, and samples
    // beyond the 100 chunks are not scanned.
    const auto chunk = juce::jmax ((juce::int64) 1, source.lengthInSamples / numPeaks);

    std::vector<float> peaks;
    peaks.reserve (numPeaks);
    for (int i = 0; i < numPeaks; ++i)
    {
        juce::Range<float> range;
        source.readMaxLevels (i * chunk, chunk, &range, 1);
        // Only the first channel's range is read; each peak is the larger magnitude of the chunk's
        // minimum and maximum.
        peaks.push_back (juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())));
    }
    return peaks;
}

// Swaps in the new readers under the spin lock and bumps generation, so installReversed refuses a
// reversed copy built for the previous file. The old readers move into locals and are destroyed on
// return, after the lock is released.
void LivePadAudioPlayer::installFile (OpenedFile opened, std::vector<float> peaks, const juce::String& path)
{
    std::unique_ptr<juce::BufferingAudioReader> oldForward, oldReversed, oldHead, oldReversedHead;
    const auto seconds = opened.sampleRate > 0.0 ? (double) opened.length / opened.sampleRate : 0.0;
    {
        const juce::SpinLock::ScopedLockType guard (readerLock);
        generation.fetch_add (1);
        reverseReady = false;
        oldReversed = std::move (reversedReader);
        oldForward = std::move (reader);
        oldHead = std::move (headReader);
        oldReversedHead = std::move (reversedHeadReader);
        reader = std::move (opened.reader);
        headReader = std::move (opened.head);
        fileSampleRate = opened.sampleRate;
        totalSamples = opened.length;
        numChannels = opened.channels;
        // readBuffer only ever grows, and it is resized under the same lock the audio thread holds
        // while using it.
        if (readBuffer.getNumSamples() < readBufferReserve)
            readBuffer.setSize (2, readBufferReserve);
        applyReadTimeoutLocked();
    }
    {
        const std::lock_guard<std::mutex> guard (infoLock);
        waveform = std::move (peaks);
        filePath = path;
    }
    // The trim length resets to the whole file.
    trimLength = seconds;
    loaded = true;
}

// Installs the reversed readers only if no install or unload has happened since the caller read
// expectedGeneration; otherwise they are discarded. In either case, readers are destroyed after
// the lock is released.
bool LivePadAudioPlayer::installReversed (OpenedFile reversed, int expectedGeneration)
{
    std::unique_ptr<juce::BufferingAudioReader> discarded, discardedHead;
    bool installed = false;
    {
        const juce::SpinLock::ScopedLockType guard (readerLock);
        if (generation.load() == expectedGeneration && reader != nullptr)
        {
            discarded = std::move (reversedReader);
            discardedHead = std::move (reversedHeadReader);
            reversedReader = std::move (reversed.reader);
            reversedHeadReader = std::move (reversed.head);
            reverseReady = true;
            installed = true;
            applyReadTimeoutLocked();
        }
        else
        {
            discarded = std::move (reversed.reader);
            discardedHead = std::move (reversed.head);
        }
    }
    return installed;
}

void LivePadAudioPlayer::unload()
{
    loaded = false;
    playing = false;

    std::unique_ptr<juce::BufferingAudioReader> oldForward, oldReversed, oldHead, oldReversedHead;
    {
        const juce::SpinLock::ScopedLockType guard (readerLock);
        generation.fetch_add (1);
        reverseReady = false;
        oldForward = std::move (reader);
        oldReversed = std::move (reversedReader);
        oldHead = std::move (headReader);
        oldReversedHead = std::move (reversedHeadReader);
    }
    // Cleared outside the lock. renderNextBlock checks the reader pointers as well, so it does not
    // depend on this flag alone.
    reverseRequested = false;

    const std::lock_guard<std::mutex> guard (infoLock);
    waveform.clear();
    filePath.clear();
}

void LivePadAudioPlayer::setWaitForData (bool wait)
{
    // Set under the reader lock, so the readers' timeouts and the audio thread's waiting mode
    // change together.
    const juce::SpinLock::ScopedLockType guard (readerLock);
    waitForData = wait;
    applyReadTimeoutLocked();
}

void LivePadAudioPlayer::applyReadTimeoutLocked() noexcept
{
    // Live playback never waits for the disk: a late block plays as silence. A render has no
    // deadline, so it waits for the data instead.
    const int timeout = waitForData.load() ? renderReadTimeoutMs : 0;
    for (auto* buffering : { reader.get(), reversedReader.get(), headReader.get(), reversedHeadReader.get() })
        if (buffering != nullptr)
            buffering->setReadTimeout (timeout);
}

juce::String LivePadAudioPlayer::getFilePath() const
{
    // Returns a copy made under infoLock, so a concurrent install or unload cannot change it while
    // it is read.
    const std::lock_guard<std::mutex> guard (infoLock);
    return filePath;
}

std::vector<float> LivePadAudioPlayer::getWaveform() const
{
    const std::lock_guard<std::mutex> guard (infoLock);
    return waveform;
}
