// One of the timeline's 32 track slots: its sampler, its settings and its clip lists. The object
// lives as long as the engine; a slot is emptied and reused, never rebuilt. An offline render
// plays copies of its own (DawRenderProject), which no other thread sees.
// Threads:
// - message thread: creation, reset and removal (while holding the model's structureLock),
//   settings (single atomic stores), clip list changes (under clipLock);
// - clip-load jobs: take clipLock only to swap a decoded clip in for its placeholder;
// - message and MIDI threads: push notes played live into `live.queue` and change the preview
//   pattern under its own lock; the rendering thread takes both into its next block;
// - rendering thread (the audio thread, or an offline render): reads the settings without locks;
//   reads the clip lists only after try-locking clipLock (an offline render waits for it); owns
//   the render buffers, the table of sounding notes and the "current clip" fields, which a reset
//   touches only while structureLock keeps the rendering thread out.
// `name` and `instrument` are guarded by the model's nameLock.
#pragma once
#include "daw/DawClips.h"
#include "daw/DawFxChains.h"
#include "daw/DawLiveMidi.h"
#include "daw/DawRecordingCapture.h"
#include "daw/DawRecordingTap.h"
#include "sampler/QORSynthesiser.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class DawTrack
{
public:
    enum Type { midiTrack = 0, audioTrack = 1 };

    static constexpr int numVoices = 16;
    static constexpr int clipScratchSamples = 8192;
    static constexpr int readScratchSamples = 16384;
    /** Bytes reserved for a block's MIDI events (about 900 events). */
    static constexpr int midiBufferBytes = 8192;

    DawTrack();

    QORSynthesiser synth;
    juce::String name;
    /** The instrument the page loaded into the track, as it named it; empty when none. */
    juce::String instrument;

    std::atomic<bool> active { false };
    std::atomic<Type> type { midiTrack };
    std::atomic<float> volume { 0.9f };  ///< 0..1.5
    std::atomic<float> pan { 0.0f };     ///< -1..1
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    std::atomic<float> level { 0.0f };   ///< peak meter written by the audio thread
    std::atomic<int> clipCount { 0 };
    std::atomic<int> octave { 0 };       ///< -3..3
    std::atomic<int> semitone { 0 };     ///< -12..12
    std::atomic<float> pitch { 0.0f };   ///< fine pitch in semitones, drives the synth's pitch ratio
    std::atomic<int> inputChannel { -1 };
    std::atomic<bool> monitoring { false };
    std::atomic<bool> previewActive { false };
    /** Background jobs capture it and drop their result when it changed (the track was reset). */
    std::atomic<int> generation { 0 };
    std::atomic<double> sampleRate { 0.0 };

    std::mutex clipLock;
    std::vector<DawClipMidi> midiClips;
    std::vector<std::unique_ptr<DawClipAudio>> audioClips;
    int nextClipId = 1;

    /** Clips with a pan are rendered here first; sized at device start like the mix buffers. */
    juce::AudioBuffer<float> clipScratch;
    /** File reads of audio clips; fixed size, reads longer than it are done in chunks. */
    juce::AudioBuffer<float> readScratch { 2, readScratchSamples };

    int currentClipId = -1;
    double currentClipEnd = 0.0;
    float currentClipPan = 0.0f;

    /** Gives the clip the next id, sorts its notes and appends it. Returns the id. */
    int addClip (DawClipMidi clip);
    /** Appends an audio clip (a placeholder while its file decodes) under a new id. Returns the
        id and the generation it was added in. */
    std::pair<int, int> addAudioClip (std::unique_ptr<DawClipAudio> clip);
    /** Removes every clip with that id, and its chain; true when one was removed. */
    bool removeClip (int id);
    /** As removeClip, but only while the track is still in that generation, judged under the
        same lock hold as the removal: a reset track numbers its clips from 1 again, so a job of
        the old track must not remove the new track's clip of the same id. */
    bool removeClipOfGeneration (int id, int generation);
    /** Empties both clip lists and drops the clip chains (the generation stays). */
    void clearClips();
    /** Restores the defaults of a fresh track: clips, settings, pitch ratio, no effect chains.
        Name, type, `active` and the instrument stay. */
    void clearState();
    /** Drops the instrument: every voice stopped at once, every sound removed. */
    void dropInstrument();

    // --- Rendering (DawMidiScheduling.cpp, DawAudioClipPlayback.cpp): the rendering thread only.
    /** Adds every audible audio clip into output. Without waitForLocks a busy clipLock skips the
        clips for this block. When the transport is not playing, only forgets clip positions. */
    void renderAudioClips (juce::AudioBuffer<float>& output, const DawClipAudio::BlockTiming& block,
                           bool transportPlaying, bool waitForLocks) noexcept;
    /** Renders the synthesiser into output with this block's MIDI: pending all-notes-off, the
        note-offs of sounding clip notes that end in the block (these never depend on the clip
        list), when playing the clip notes that start in it, and, live only, the preview pattern
        and the messages played live. Notes-off and live messages stay pending until a block
        actually reaches the synthesiser. Returns false when the block was skipped. */
    bool renderMidi (juce::AudioBuffer<float>& output, const DawClipAudio::BlockTiming& block, bool transportPlaying,
                     bool waitForLocks) noexcept;
    /** Asks the next rendered block to silence every note (sent as MIDI inside that block). */
    void requestAllNotesOff() noexcept { allNotesOffPending = true; }
    /** Sizes the render buffers for blocks of up to maxBlock samples at the given rate. */
    void prepareToRender (double rate, int maxBlock);

    // --- Effect chains (DawFxChainsTrack.cpp, DawClipFxRender.cpp) ------------------------------
    DawTrackFx fx;
    /** Device start: prepares every chain of the track with spec (when its rate is positive) and
        grows the clip buffers to hold blocks of maxBlock samples. Waits for fxLock. */
    void prepareFx (const juce::dsp::ProcessSpec& spec, int maxBlock);
    /** Destroys the insert chain and every clip chain (the track is removed). */
    void clearFx();
    /** Destroys one clip's chain (its clip is removed). */
    void eraseClipFx (int clipId);
    /** Destroys every clip chain (the track's clips are cleared). */
    void eraseAllClipFx();
    /** Clears every tail of the insert chain and the clip chains; ringing clip chains stop. */
    void resetFxTails();
    /** Samples a clip chain keeps ringing after its clip stops sounding. */
    int clipTailSamples() const noexcept;

    /** Rendering thread: runs the insert chain on the track buffer. Without waitForLock a busy
        fxLock skips it for this block. */
    void processFx (juce::AudioBuffer<float>& buffer, int numSamples, bool waitForLock) noexcept;
    /** Rendering thread, MIDI track, after the synthesiser: the current clip's chain takes the
        track's output, every other clip chain rings out its tail, and the current clip's pan
        applies. When not playing, the current clip is forgotten. */
    void processClipFxMidi (juce::AudioBuffer<float>& buffer, int numSamples, bool playing, bool waitForLock) noexcept;

    // --- Clip edits that need the clip lists (DawClipSplit.cpp, DawClipReverse.cpp) -------------
    /** What a split needs of an audio clip, copied under clipLock. */
    struct AudioClipSnapshot
    {
        juce::String filePath;
        double start = 0.0, offset = 0.0, visibleSeconds = 0.0, stretch = 1.0;
        float gain = 1.0f;
        std::vector<float> peaks;
        bool reversed = false;
    };
    /** The audio clip's snapshot; false when the track holds no audio clip with that id. */
    bool snapshotAudioClip (int id, AudioClipSnapshot& snapshot);
    /** Stores the clip's reverse flag. Returns -1 without such an audio clip, 1 when a reversed
        copy must now be prepared (then path and length describe the source, and the clip is
        marked as preparing), else 0. */
    int setAudioClipReversed (int id, bool reversed, juce::String& path, juce::int64& lengthInSamples);
    /** Ends a split: the clip `id` becomes the left part (trimmed to leftDuration seconds, from
        leftOffset seconds, or from its own offset when leftOffset is negative) and `right` joins
        the list under a new id, with the left part's pan and mute, and its fade-out, which now
        ends the material. Returns the new id, or -1 when `right` has no reader or `id` is gone. */
    int applySplit (int id, std::unique_ptr<DawClipAudio> right, double leftDuration, double leftOffset);

    /** The clip report at tempo bpm: MIDI clips, then audio clips, in list order. */
    juce::String getClipsJson (double bpm);
    /** The notes report of a MIDI clip; "[]" when there is no such MIDI clip or it has no notes. */
    juce::String getClipNotesJson (int id);
    /** The latest end of any clip at tempo bpm (a placeholder counts with its start); 0 when empty. */
    double getEndBeats (double bpm);

    // --- Recording (DawRecordingTrack.cpp) --------------------------------------------------------
    /** The running take of the track's input; the audio thread pushes each block to it. */
    DawRecordingTap recordWriter;
    /** Notes played into the track are captured while this is set (reported as "cap"). */
    std::atomic<bool> captureArmed { false };
    /** Any thread but the audio thread: appends a played note to the capture while it is armed
        (note clamped to 0..127, velocity to 1..127). */
    void captureNote (double timeBeats, int note, int velocity, bool noteOn);
    /** Drops earlier captured notes and arms the capture. */
    void armCapture();
    /** Disarms the capture and drops what it holds. */
    void cancelCapture();
    /** Disarms the capture and hands over what it holds. */
    std::vector<DawCapturedEvent> takeCapture();

    struct MiniMidiClip
    {
        int id;
        double start, length;
        int noteCount;
        float gain;
        double fadeIn, fadeOut;
        float pan;
        bool muted;
    };
    struct MiniAudioClip
    {
        int id;
        double start, lengthBeats, fileSeconds, offset;
        float gain;
        double stretch;
        float fadeIn, fadeOut;
        juce::String filePath;
        bool reversed;
        float pan;
        bool muted;
    };

    // --- Live MIDI and the preview pattern (DawLiveMidi.h); emptied by `clearState` ------------
    DawTrackLiveInput live;
    /** Raised by every change of the clip lists and of a clip's place or length, so a report
        can tell when the project length must be measured again. */
    std::atomic<int> clipLayoutStamp { 0 };

private:
    /** removeClip, limited to one generation when one is given. */
    bool removeClipInGeneration (int id, std::optional<int> wanted);

    // Clip chains on the rendering thread; the caller holds fxLock (DawClipFxRender.cpp).
    /** Clears the first numSamples of the slot buffer; false when the buffer is too short for
        them (then the slot sits this block out: it is never resized here). */
    bool ensureClipBuf (DawTrackFx::ClipFxSlot& slot, int numSamples) noexcept;
    /** While the slot's tail rings, runs its chain on silence and adds it (panned) to output;
        once the tail has died away, clears the chain's state once. */
    void runClipTail (DawTrackFx::ClipFxSlot& slot, juce::AudioBuffer<float>& output, int numSamples, float pan) noexcept;
    /** An audio clip whose chain has effects, played through it; the caller also holds clipLock. */
    void renderClipThroughFx (DawClipAudio& clip, DawTrackFx::ClipFxSlot& slot, juce::AudioBuffer<float>& output,
                              const DawClipAudio::BlockTiming& block, bool transportPlaying, bool waitForData) noexcept;

    /** Caller holds clipLock. */
    void rewriteClipCount() noexcept;
    /** `renderMidi` with the synthesiser's lock held. */
    void renderMidiLocked (juce::AudioBuffer<float>& output, const DawClipAudio::BlockTiming& block,
                           bool transportPlaying, bool waitForLocks) noexcept;
    /** Adds the note-ons (and same-block note-offs) of the clip notes starting in this block to
        blockMidi, moved by `shift` semitones, and records in pendingNoteEnds when the others end.
        Updates the current clip. Caller holds clipLock. */
    void gatherBlockMidi (const DawClipAudio::BlockTiming& block, int shift) noexcept;

    std::mutex captureLock;
    std::vector<DawCapturedEvent> capturedEvents;

    juce::MidiBuffer blockMidi;
    /** End beat of each sounding clip note by played note number (negative: not sounding), as
        of the last block that reached the synthesiser. */
    std::array<double, 128> noteEndBeats;
    std::array<double, 128> pendingNoteEnds;
    std::atomic<bool> allNotesOffPending { false };

    JUCE_DECLARE_NON_COPYABLE (DawTrack)
};
