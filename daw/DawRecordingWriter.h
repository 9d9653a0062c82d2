// One recording file of the timeline (a track's input take or the master mix): a lock-free FIFO
// the audio thread fills, drained into a 24-bit WAV by the recorder thread. The WAV is written to
// a hidden sibling of its target and renamed over the target only when it is complete and holds
// at least one frame, so a failed or empty recording never replaces an older file.
// Threads: `push` and `pushSilence` belong to one producer (the audio thread) and never allocate,
// lock or wait; the recorder thread drains; `open` and `finish` run on the thread that owns the
// writer (the message thread), never while the producer may still push (see DawRecordingTap).
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** The thread ("AudioRecorderThread") that drains every recording of the engine to disk. Polls,
    so the audio thread never has to wake it (waking takes a lock). */
class DawRecorderThread : public juce::TimeSliceThread
{
public:
    static constexpr int stopTimeoutMs = 2000;
    DawRecorderThread();
    ~DawRecorderThread() override;
};

class DawRecordingWriter : private juce::TimeSliceClient
{
public:
    enum class OpenResult { opened, fileNotCreated, formatRefused };

    static constexpr int bitsPerSample = 24;
    /** About 2.7 s at 48 kHz: a slow disk stalls for a while before samples are lost. */
    static constexpr int fifoSamples = 1 << 17;

    /** Starts a recording that will become `target`; null (and the reason in result) when the
        temporary file cannot be created or the WAV format refuses the rate or layout. */
    static std::unique_ptr<DawRecordingWriter> open (const juce::File& target, double sampleRate,
                                                     const juce::AudioChannelSet& layout, int streamBufferBytes,
                                                     juce::TimeSliceThread& recorderThread, OpenResult& result);
    /** Completes the file as `finish` does (the outcome is dropped). */
    ~DawRecordingWriter() override;

    /** Audio thread: queues one block, one pointer per channel. A block that does not fit in the
        FIFO is dropped whole and counted. */
    void push (const float* const* channels, int numSamples) noexcept;
    /** Audio thread: queues a block of silence (a block the mix could not render). */
    void pushSilence (int numSamples) noexcept;

    /** Writes what is queued, completes the WAV and renames it over the target when it holds at
        least one frame. Returns the target, or an empty File when nothing was saved (the
        temporary file is then removed and an existing target stays as it was). Call once. */
    juce::File finish();

    const juce::File& getTarget() const noexcept { return target; }
    /** Samples lost because the FIFO was full. */
    juce::int64 getDroppedSamples() const noexcept { return droppedSamples.load(); }

private:
    DawRecordingWriter (const juce::File& target, const juce::File& temporary, std::unique_ptr<juce::AudioFormatWriter>,
                        int numChannels, juce::TimeSliceThread&);

    int useTimeSlice() override;
    /** Writes every queued sample to the file; false when there was none. */
    bool writeQueued();

    const juce::File target, temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::TimeSliceThread& thread;
    juce::AbstractFifo fifo { fifoSamples };
    juce::AudioBuffer<float> queue;
    std::atomic<juce::int64> droppedSamples { 0 };
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (DawRecordingWriter)
};
