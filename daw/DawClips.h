// The clips of a timeline track: MIDI notes, MIDI clips held by value and audio clips that own
// a buffered reader of their file. Positions are in beats; inside an audio clip, trim and fades
// are seconds of the file.
// Threads: a clip that sits in a track's list is changed only under that track's clipLock (the
// audio thread try-locks it, reads the plain fields and owns the playback state); the atomics of
// an audio clip may also be read without the lock. `load` runs on a loading thread before the
// clip joins a list.
#pragma once
#include "daw/DawTransportState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace dawclips
{
/** value when it is finite, else fallback: numbers from the page never reach the model as
    infinities or NaN. */
double finiteOr (double value, double fallback) noexcept;

/** A position or length in beats from the page, within minimum..the furthest playhead position
    (fallback when not finite): a clip or note beyond it could never be heard, would make an export
    run for ages, and would print in the clip reports as a number too long to read back. */
double beatsWithin (double value, double fallback, double minimum) noexcept;
} // namespace dawclips

struct DawMidiNote
{
    double start = 0.0;    ///< beats from the clip start
    double length = 0.25;  ///< beats
    int note = 60;
    int velocity = 100;
    float tune = 0.0f;     ///< semitones, -24..24

    /** Reads "b", "l", "n", "v" and "t" of a note object, clamped; a missing or non-finite value
        keeps its default. */
    void fromVar (const juce::var& object);
};

struct DawClipMidi
{
    int id = -1;
    double start = 0.0;
    double length = 4.0;
    float gain = 1.0f;
    double fadeIn = 0.0;   ///< beats
    double fadeOut = 0.0;  ///< beats
    float pan = 0.0f;
    bool muted = false;
    std::vector<DawMidiNote> notes;  ///< kept sorted by start

    /** Sorts the notes by start; notes with equal starts keep their order. */
    void sortNotes();
    double endBeats() const noexcept { return start + length; }
};

class DawClipAudio
{
public:
    DawClipAudio() = default;
    ~DawClipAudio();

    std::atomic<bool> ready { true };  ///< decoded and playable; false for a placeholder
    std::vector<float> peaks;          ///< 100 peak magnitudes of the first channel
    int id = -1;
    double start = 0.0;                ///< beats
    std::atomic<float> gain { 1.0f };
    float pan = 0.0f;
    bool muted = false;
    std::atomic<double> stretch { 1.0 };  ///< 0.25..4: the clip lasts `stretch` times longer
    std::atomic<float> fadeIn { 0.0f };   ///< seconds, 0..30
    std::atomic<float> fadeOut { 0.0f };  ///< seconds, 0..30
    std::atomic<bool> reversed { false };
    /** A reversed copy is being prepared for this clip: no second job is queued meanwhile. */
    std::atomic<bool> preparingReverse { false };
    std::unique_ptr<juce::BufferingAudioReader> reader;
    juce::String filePath;
    double fileSampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    int numChannels = 0;
    double offset = 0.0;     ///< trim start, file seconds
    double duration = -1.0;  ///< trimmed length, file seconds; <= 0 means to the end of the file
    bool pendingTrim = false;
    double pendingOffset = 0.0;
    double pendingDuration = -1.0;

    static constexpr int numPeaks = 100;
    static constexpr int readAheadSamples = 262144;
    static constexpr int primingSamples = 2048;

    /** Opens file through the format manager, reads its peaks (or copies knownPeaks) and wraps
        the reader in a buffered reader on diskThread that never makes its reader wait. Returns
        false when the file cannot be decoded, or when shouldAbort answers true between peak
        chunks (the engine is shutting down). */
    bool load (juce::AudioFormatManager& formats, juce::TimeSliceThread& diskThread, const juce::File& file,
               const std::vector<float>* knownPeaks = nullptr, const std::function<bool()>& shouldAbort = {});

    /** Trims to offsetSeconds and durationSeconds of the file, leaving at least 20 ms of
        material; before the file is loaded the values are kept as a pending trim. */
    void setTrim (double offsetSeconds, double durationSeconds);

    double fileSeconds() const noexcept;
    double visibleSeconds() const noexcept;
    double lengthBeats (double bpm) const noexcept;
    double endBeats (double bpm) const noexcept { return start + lengthBeats (bpm); }

    // --- Playback (DawAudioClipPlayback.cpp); the rendering thread only, under the track's clipLock.
    /** Reader of the reversed copy; once installed it stays with the clip. */
    std::unique_ptr<juce::BufferingAudioReader> reversedReader;
    /** The file the reversed reader reads (a render opens it again for its own copy). */
    juce::String reversedFilePath;

    /** Where a block of the timeline lands, in beats and samples. */
    struct BlockTiming
    {
        int numSamples;
        double startBeat, samplesPerBeat, secondsPerBeat, bpm;
    };
    /** Adds this clip's part of the block into output (1 or 2 channels) from the file, resampled
        with the clip's stretch, trimmed, faded and scaled by its gain. readScratch (2 channels)
        bounds each file read; longer spans are read in several chunks. With waitForData the
        file reader waits for data not yet read ahead (offline render); otherwise it plays it as
        silence. */
    void renderInto (juce::AudioBuffer<float>& output, const BlockTiming& block, juce::AudioBuffer<float>& readScratch,
                     bool waitForData) noexcept;
    /** Opens a reversed copy of the clip's file (see QorReverseCache) as its reversed reader,
        read ahead on diskThread and never making the rendering thread wait. Loading threads only;
        the caller then installs it under the track's clipLock with `installReversedReader`. */
    static std::unique_ptr<juce::BufferingAudioReader> openReversedReader (juce::AudioFormatManager& formats,
                                                                         juce::TimeSliceThread& diskThread,
                                                                         const juce::File& reversedCopy);
    /** Caller holds the track's clipLock. Replaces the reversed reader (playback resynchronises)
        with newReader of reversedCopy and hands back the previous one, to be freed after the lock
        is released. */
    std::unique_ptr<juce::BufferingAudioReader> installReversedReader (std::unique_ptr<juce::BufferingAudioReader> newReader,
                                                                       const juce::File& reversedCopy);
    /** Forgets the playback position: the next block resynchronises with the timeline. */
    void stopPlayback() noexcept { playing = false; }

private:
    juce::LagrangeInterpolator interpolators[2];
    juce::int64 readPosition = -1;
    double previousTempo = -1.0;
    bool playing = false;
    bool playedReversed = false;

    JUCE_DECLARE_NON_COPYABLE (DawClipAudio)
};
