// The player of one pad's audio file: streams a trimmed region from disk through a buffering
// reader (forwards or from a reversed copy), stretched by resampling, with gain, equal-power pan,
// region fades and short declick fades, as a loop or a one-shot. Loading threads hand readers
// over under a spin lock that the audio thread only try-locks.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class LivePadAudioPlayer
{
public:
    LivePadAudioPlayer() = default;

    /** The file's region in samples, [start, end), in forward or reversed-file coordinates. */
    struct Region
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
    };

    /** What a loading thread prepared for installation: the buffering readers and the file's format. */
    struct OpenedFile
    {
        std::unique_ptr<juce::BufferingAudioReader> reader;
        /** Serves only the region's first block: it never moves on, so a loop's start is always in memory. */
        std::unique_ptr<juce::BufferingAudioReader> head;
        double sampleRate = 0.0;
        juce::int64 length = 0;
        int channels = 0;
    };

    static constexpr int readBufferReserve = 65536;
    /** The buffering reader's unit of reading ahead. */
    static constexpr int bufferingBlockSamples = 32768;
    /** Read-ahead of every buffering reader: eight of those blocks. */
    static constexpr int readAheadSamples = 8 * bufferingBlockSamples;
    /** The part of the region that the head reader serves. */
    static constexpr int headSamples = bufferingBlockSamples;

    // --- Audio thread (or a thread holding the engine's render lock) ---------------------------
    /** Starts the region from its beginning; smooths the jump when already playing. */
    void restart() noexcept;
    /** Fades out over 30 ms of the file, then stops. */
    void requestStop() noexcept;
    /** Adds the next numSamples of output into channels 0 and 1 of destination (which needs two
        channels). Never allocates, locks or waits: a reader being replaced skips the block. */
    void renderNextBlock (juce::AudioBuffer<float>& destination, int numSamples, double outputRate) noexcept;

    // --- Loading threads ------------------------------------------------------------------------
    /** Wraps two readers of one file (the body and the region head) in buffering readers served by
        diskThread, first waiting up to 2000 ms for preReadCount samples from firstSample so playback
        does not start in silence. */
    static OpenedFile openBuffered (std::unique_ptr<juce::AudioFormatReader> body, std::unique_ptr<juce::AudioFormatReader> head,
                                    juce::TimeSliceThread& diskThread, juce::int64 firstSample, int preReadCount);
    /** 100 absolute peaks of the first channel, one per equal chunk of the file. */
    static std::vector<float> computeWaveform (juce::AudioFormatReader& reader);

    /** Replaces the forward reader and the file's format, drops the reversed reader, raises the
        generation and takes the new waveform and path. The old readers are destroyed outside the lock. */
    void installFile (OpenedFile opened, std::vector<float> peaks, const juce::String& path);
    /** Installs a reversed reader when the generation is still expectedGeneration; returns false
        (and destroys the reader) when the file was replaced meanwhile. */
    bool installReversed (OpenedFile reversed, int expectedGeneration);
    /** Forgets the file: stops, deletes both readers, empties waveform and path. */
    void unload();

    /** Offline rendering: reads wait (up to renderReadTimeoutMs) for the disk thread instead of
        playing silence, and the renderer waits for a reader hand-over instead of skipping the
        block. Switched only while no device thread renders this player. */
    void setWaitForData (bool wait);
    static constexpr int renderReadTimeoutMs = 10000;

    juce::String getFilePath() const;
    std::vector<float> getWaveform() const;
    /** The forward region from the trim settings and the current file. */
    Region forwardRegion() const noexcept;

    // --- State (written already clamped by the engine's setters) --------------------------------
    std::atomic<bool> loaded { false };
    std::atomic<bool> playing { false };
    std::atomic<int> mode { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<double> stretch { 1.0 };
    std::atomic<double> trimStart { 0.0 };
    std::atomic<double> trimLength { -1.0 };
    std::atomic<float> pan { 0.0f };
    std::atomic<double> fadeIn { 0.0 };
    std::atomic<double> fadeOut { 0.0 };
    std::atomic<bool> reverseRequested { false };
    std::atomic<bool> reverseReady { false };
    std::atomic<bool> reverseJobRunning { false };
    std::atomic<double> fileSampleRate { 0.0 };
    std::atomic<juce::int64> totalSamples { 0 };
    std::atomic<int> numChannels { 0 };
    std::atomic<int> generation { 0 };

    /** Owned by the rendering thread. */
    juce::int64 position = 0;
    bool declickIn = false;
    bool stopRequested = false;
    bool reverseActive = false;

private:
    void resetInterpolators() noexcept;
    void startDeclick() noexcept;
    /** Fills readBuffer[0, count) from position along the region (wrapping when looping, silence
        after the end otherwise) and applies the declick, stop and region-fade gains. */
    void fillReadBuffer (juce::AudioFormatReader& body, juce::AudioFormatReader& head, Region region, bool looping,
                         int count) noexcept;
    /** Moves position past the consumed source samples, wrapping or ending at the region's end. */
    void advance (Region region, bool looping, int consumed) noexcept;

    /** Applies the reading behaviour of the current mode to every installed reader; the caller
        holds readerLock. */
    void applyReadTimeoutLocked() noexcept;

    /** Guards the readers, readBuffer's allocation and the install of a new file's format. */
    juce::SpinLock readerLock;
    std::atomic<bool> waitForData { false };
    std::unique_ptr<juce::BufferingAudioReader> reader;
    std::unique_ptr<juce::BufferingAudioReader> reversedReader;
    std::unique_ptr<juce::BufferingAudioReader> headReader;
    std::unique_ptr<juce::BufferingAudioReader> reversedHeadReader;
    juce::AudioBuffer<float> readBuffer;

    /** Guards the texts and lists the page and the workers read: path and waveform. */
    mutable std::mutex infoLock;
    juce::String filePath;
    std::vector<float> waveform;

    juce::LagrangeInterpolator interpolators[2];
    /** Source samples consumed since the declick fade-in started. */
    juce::int64 declickDone = 0;
    /** Source samples consumed since the stop fade-out started. */
    juce::int64 stopDone = 0;

    JUCE_DECLARE_NON_COPYABLE (LivePadAudioPlayer)
};
