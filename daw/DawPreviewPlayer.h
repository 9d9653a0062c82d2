// The file preview of the timeline: one audio file streamed through a read-ahead reader,
// resampled to the device rate and added to the master mix, optionally looping from the last
// start or seek point. At a start, seek or loop point it waits silently, block by block, for the
// disk thread to bring the file's samples there, so a slow disk delays the sound without
// skipping the file's first moments; later data that is late is played as silence.
// Threads: `install`, `seek` and `stop` run on the message thread (they wait for the lock);
// `mixInto` runs on the rendering thread and only try-locks, skipping the preview for a block when
// the lock is busy. The four atomics are read by the status report from any thread.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

class DawPreviewPlayer
{
public:
    /** Output samples per read from the file: with the fixed scratch below, a 192 kHz file on a
        48 kHz device (4 file samples per output sample) still fits a 2048-sample block in one
        read; other blocks and ratios are done in several reads, never by growing the scratch. */
    static constexpr int scratchSamples = 4 * 2048 + 64;
    static constexpr float previewGain = 0.9f;

    DawPreviewPlayer();

    /** Stops the preview, installs reader (which never waits for its data) at startSeconds (0
        when past the end) and starts it; the preview is heard from there once the reader has
        read it. The previous reader is handed back to be freed by the caller, outside the lock. */
    std::unique_ptr<juce::BufferingAudioReader> install (std::unique_ptr<juce::BufferingAudioReader> reader,
                                                         bool loop, double startSeconds);
    /** Moves the read position (and the loop start) to seconds; 0 when past the end. */
    void seek (double seconds);
    void stop() noexcept;

    /** Rendering thread: adds the next numSamples of the preview at outputRate into the first
        two channels of mix. Never allocates nor waits. */
    void mixInto (juce::AudioBuffer<float>& mix, int numSamples, double outputRate) noexcept;

    std::atomic<bool> playing { false };
    std::atomic<bool> looping { false };
    std::atomic<double> positionSeconds { 0.0 };
    std::atomic<double> lengthSeconds { 0.0 };

private:
    /** Caller holds lock: the sample at seconds, 0 when not inside the file. */
    juce::int64 positionFor (double seconds) const noexcept;
    /** Caller holds lock: the next block starts hearing the file at position. */
    void restartAt (juce::int64 position) noexcept;
    /** Caller holds lock: feeds the interpolators the samples before the first one heard; false
        (and nothing fed) while the reader does not hold them yet. */
    bool prime() noexcept;
    juce::int64 heardPosition() const noexcept;

    std::mutex lock;
    std::unique_ptr<juce::BufferingAudioReader> reader;
    double fileRate = 0.0;
    juce::int64 length = 0;
    /** The next file sample the interpolators take; they answer `latency` samples behind it. */
    juce::int64 feedPosition = 0;
    juce::int64 loopStart = 0;
    bool primed = false;
    juce::LagrangeInterpolator interpolators[2];
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (DawPreviewPlayer)
};
