// The timeline engine: a project of 32 track slots holding MIDI and audio clips, audio clips
// decoded in the background, the clip and note reports the page reads, the import of a MIDI
// file as a whole project, the transport with the audio callback that plays it all, track
// instruments, notes played live, the status report, offline renders exported to WAV and MP3, and
// the file preview with the waveform reports. A front over its parts: the project model (tracks,
// clips, revision, root folder, loading message), the transport values, the loading pools, the
// master bus, the rendering buffers, the live MIDI state with the links to the device manager and
// the controller MIDI, the status report's cache, the export flags and the preview player.
// Threads: every operation is for the message thread (or a command worker thread) unless it says
// otherwise; the audio callback runs on the device thread (rendering under structureLock) and an
// offline render on its own thread, on a copy of the project of its own. The engine is shared
// (std::shared_ptr, made by `create`) and its background jobs only keep a weak pointer, so the
// last share may be released while a file decodes.
#pragma once
#include "daw/DawLiveMidi.h"
#include "daw/DawLoaders.h"
#include "daw/DawMetronome.h"
#include "daw/DawPreviewPlayer.h"
#include "daw/DawProjectModel.h"
#include "daw/DawStatusReport.h"
#include "daw/DawTransportState.h"
#include "daw/DawTuner.h"
#include "audio/QorMasterBus.h"
#include "sampler/QORSound.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** Settings of one slot as the page and the status report see them. */
struct DawTrackSnapshot
{
    bool active = false;
    DawTrack::Type type = DawTrack::midiTrack;
    juce::String name;
    float volume = 0.0f, pan = 0.0f, pitch = 0.0f, pitchRatio = 1.0f;
    bool muted = false, soloed = false, monitoring = false;
    int octave = 0, semitone = 0, inputChannel = -1, clipCount = 0, numSounds = 0;
};

/** What the timeline holds beyond its status and clip reports, read back so a project can be
    saved and rebuilt: transport options, the master bus, and per track its instrument, pitch
    settings and effect chains, with each clip's trim and chain. */
struct DawProjectSettings
{
    struct Clip
    {
        int id = -1;
        double durationSeconds = -1.0;  ///< audio clips: the trimmed length; <= 0 to the file's end
        effects::ChainDescription effects;
    };
    struct Track
    {
        int slot = -1;
        juce::String instrument;
        int octave = 0, semitone = 0;
        float pitch = 0.0f;
        effects::ChainDescription effects;
        std::vector<Clip> clips;  ///< clips with a trim or a chain
    };

    bool metronome = false, loopEnabled = false;
    double loopStartBeats = 0.0, loopEndBeats = 0.0;
    float masterVolume = 1.0f, masterFadeInSeconds = 0.0f, masterFadeOutSeconds = 0.0f;
    effects::ChainDescription masterEffects;
    std::vector<Track> tracks;  ///< active tracks in slot order
};

/** One block of the timeline to render: where it starts and what the transport does. The live
    callback fills it from the transport; an offline render fills it from its own counters. */
struct DawBlockRequest
{
    const float* const* inputs = nullptr;
    int numInputs = 0;
    float* const* outputs = nullptr;
    int numOutputs = 0;
    int offset = 0;      ///< first sample of the outputs (and inputs) to fill
    int numSamples = 0;  ///< at most `maxBlockSamples()`
    double startBeat = 0.0;
    double bpm = 120.0, sampleRate = 48000.0;
    bool playing = false;
    /** Offline render: waits for every lock and for file data instead of skipping. */
    bool offline = false;
    /** The project end the master fade-out uses; negative: the transport's. */
    double projectLengthBeats = -1.0;
};

/** A page path or "file://" URL as an absolute file ("//" collapsed, escapes decoded once, a
    relative path taken from the working folder), its parent folder created; an empty File for
    an empty path. Recordings and exports write where it points. */
juce::File dawResolveOutFile (const juce::String& text);

class DawEngine : public std::enable_shared_from_this<DawEngine>,
                  public juce::AudioIODeviceCallback,
                  public ControllerMidiReceiver,
                  public AudioDeviceLossListener
{
    struct CreationKey
    {
        explicit CreationKey() = default;
    };

public:
    static constexpr int numSlots = DawProjectModel::numSlots;

    /** The only way to make an engine: background jobs need its weak pointer. */
    static std::shared_ptr<DawEngine> create();
    explicit DawEngine (CreationKey);
    /** Stops instrument loads, unhooks itself from the controller MIDI and the device manager
        (when still linked), cancels loading jobs and waits for them to end, stops the disk
        thread, then frees the project. */
    ~DawEngine();

    // --- Tracks (DawEngine.cpp) --------------------------------------------------------------
    /** Creates a track in the next slot; -1 when all 32 slots are used. */
    int addTrackOfType (const juce::String& name, DawTrack::Type type);
    void removeTrack (int slot);
    void clearAllTracks();
    void setTrackName (int slot, const juce::String& name);
    void setTrackVolume (int slot, float volume);
    void setTrackPan (int slot, float pan);
    void setTrackMute (int slot, bool muted);
    void setTrackSolo (int slot, bool soloed);
    void setTrackMonitoring (int slot, bool monitoring);
    void setTrackOctave (int slot, int octave);
    void setTrackSemitone (int slot, int semitone);
    /** Fine pitch in semitones, limited to +-maxTrackPitchSemitones. */
    void setTrackPitch (int slot, float semitones);
    static constexpr double maxTrackPitchSemitones = 48.0;
    void setTrackInput (int slot, int inputChannel);
    DawTrackSnapshot getTrackSnapshot (int slot);
    /** Gives the track's synthesiser these sounds in place of its instrument, silencing it first.
        Waits for a block in progress. */
    void setTrackSounds (int slot, const juce::ReferenceCountedArray<QORSound>& sounds);

    // --- Root folder, loading message, revision, tempo (DawEngine.cpp) -------------------------
    /** Takes a page path or "file://" URL. */
    void setRootPath (const juce::String& path);
    juce::String getRootPath() const;
    void setLoadLog (const juce::String& text);
    juce::String getLastLoadLog() const;
    int getStructureRevision() const noexcept;
    void setBpm (double bpm);
    double getBpm() const noexcept;
    void setTimeSignature (int numerator, int denominator);
    int getTimeSigNumerator() const noexcept;
    int getTimeSigDenominator() const noexcept;
    int getTransportState() const noexcept;

    // --- Clips and reports (DawEngine.cpp) --------------------------------------------------------
    /** Adds a MIDI clip described by {"start", "length", "notes"}; its id, or -1. */
    int addMidiClipFromJson (int slot, const juce::String& json);
    bool removeClip (int slot, int clipId);
    void clearTrackClips (int slot);
    juce::String getTrackClipsJson (int slot);
    juce::String getAllTrackClipsJson();
    juce::String getClipNotesJson (int slot, int clipId);
    double getProjectLengthBeats();

    // --- Audio clips (DawAudioClipLoading.cpp) ----------------------------------------------------
    /** Adds a placeholder at once and decodes the file on the clip-load pool; the placeholder's
        id, or -1 (the reason is in the loading message). */
    int addAudioClipFromFile (int slot, const juce::String& path, double startBeats);

    // --- Clip field edits (DawClipEdits.cpp); placeholders keep them through their decode ----------
    bool moveClip (int slot, int clipId, double startBeats);
    bool trimClip (int slot, int clipId, double startBeats, double offsetSeconds, double durationSeconds);
    bool setClipStretch (int slot, int clipId, double stretch);
    bool setClipGain (int slot, int clipId, float gain);
    bool setClipFades (int slot, int clipId, double fadeIn, double fadeOut);
    bool setClipPan (int slot, int clipId, float pan);
    bool setClipMute (int slot, int clipId, bool muted);
    /** MIDI clip: new start and length; the notes stay where they are. */
    bool resizeMidiClip (int slot, int clipId, double startBeats, double lengthBeats);
    /** MIDI clip: new start and length, every note's start and length scaled with the length. */
    bool stretchMidiClip (int slot, int clipId, double startBeats, double lengthBeats);
    /** Audio clip: moves it and sets the stretch that makes it last targetBeats at the current
        tempo (0.25..4); a target that is not positive only moves it. */
    bool stretchAudioClip (int slot, int clipId, double startBeats, double targetBeats);
    /** MIDI clip: replaces its notes with those of a JSON array; false for anything else. */
    bool updateClipNotes (int slot, int clipId, const juce::String& notesJson);

    // --- Reverse and split of audio clips (DawClipReverse.cpp, DawClipSplit.cpp) -----------------
    /** Plays the clip from its reversed copy (or forwards again). A missing copy is prepared on
        the clip-load pool; until it is ready the clip plays forwards. */
    bool setClipReverse (int slot, int clipId, bool reversed);
    /** Queues the job that makes the reversed copy of path and installs it on the clip. */
    void scheduleClipReversePrep (int slot, int clipId, const juce::String& path, juce::int64 lengthInSamples);
    /** Cuts an audio clip at splitBeat into two clips that play what it played; the new (right)
        clip's id, or -1 (the reason is in the loading message). */
    int splitAudioClip (int slot, int clipId, double splitBeat);

    // --- Transport (DawAudioCallback.cpp); single atomic stores read by the next block ----------
    void play();
    void resume() { play(); }
    void pause();
    void stop();
    void seekBeats (double beats);
    void seekSeconds (double seconds);
    void setMetronomeEnabled (bool enabled);
    void setLoopEnabled (bool enabled);
    void setLoopRegion (double startBeats, double endBeats);
    /** Master volume, 0..2 (a non-finite value stores 0). */
    void setMasterVolume (float volume);
    /** Master fade lengths in seconds, each 0..30; also takes the project end the fade-out
        reaches from the clips as they are now. */
    void setMasterFades (float fadeInSeconds, float fadeOutSeconds);
    /** The project end the master fade-out uses (refreshed by the status report). */
    void setProjectLengthForFades (double beats);
    double getPositionBeats() const noexcept { return transport.positionBeats.load(); }
    juce::int64 getPositionSamples() const noexcept { return transport.positionSamples.load(); }
    int getCallbackCount() const noexcept { return transport.callbackCount.load(); }
    double getCpuLoad() const noexcept { return transport.cpuLoad.load(); }
    float getTrackLevel (int slot) const noexcept;
    float getInputPeak (int input) const noexcept;

    // --- Audio device callback (DawAudioCallback.cpp) -----------------------------------------
    /** Sizes every render buffer for the device (they only grow) and prepares the synthesisers
        and the master chain. Waits for a live block in progress, never for an offline render,
        which has buffers, voices and chains of its own. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** The device's thread or the message thread: the device watch (when linked) takes a look. */
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;
    /** Overwrites the outputs with the timeline's block; never waits, locks only by try-lock and
        never allocates. */
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    /** Adds the tracks and the master of one block into the request's outputs. Returns false when
        a live block found the structure busy and rendered nothing. */
    bool renderBlock (const DawBlockRequest& request) noexcept;
    /** The largest block `renderBlock` takes; the live callback splits longer ones. */
    int maxBlockSamples() const noexcept { return mixBuffer.getNumSamples(); }

    // --- Recording (DawRecording.cpp) --------------------------------------------------------------
    /** Records the device input channel into a new 24-bit mono WAV under "QOR_Recordings" (of the
        root folder, else of the documents folder); a take running on the track is completed
        first. The outcome is in the loading message. */
    void startAudioRecording (int slot, int inputChannel);
    /** Completes the track's take: its full path, or "" when nothing was recording or the take
        holds no frame (then no file is left). */
    juce::String stopAudioRecording (int slot);
    /** Arms the capture of the notes played into a MIDI track. */
    void startMidiCapture (int slot);
    /** Ends the capture and adds its notes as a clip (starts quantised to grid beats when grid > 0);
        the clip id, or -1 when the slot is not an active track or no note was captured. */
    int stopMidiCapture (int slot, double gridBeats);
    void cancelMidiCapture (int slot);
    /** Records the master mix (before the metronome) into a 24-bit stereo WAV at a page path; a
        running master recording is completed first. The file replaces an existing one only when
        the recording stops with at least one frame. */
    bool startMasterRecording (const juce::String& path);
    /** The recorded file's full path, or "" when nothing was recording or nothing was recorded. */
    juce::String stopMasterRecording();
    bool isMasterRecording() const noexcept { return masterRecorder.isRecording(); }
    bool isTrackRecording (int slot) const noexcept;
    bool isMidiCaptureArmed (int slot) const noexcept;

    // --- Effect chains (DawFxChains.cpp: track and master chains; DawClipFx.cpp: clip chains) ---
    // Indices count from 0 in chain order; invalid slots and indices are ignored. Adding logs to
    // the loading message; nothing here changes the structure revision.
    void addTrackFx (int slot, const juce::String& type);
    void removeTrackFx (int slot, int index);
    void clearTrackFx (int slot);
    void setTrackFxParam (int slot, int index, const juce::String& param, float value);
    /** A bypassed effect is also cleared, so enabling it again replays no old tail. */
    void setTrackFxBypass (int slot, int index, bool bypass);
    void addMasterFx (const juce::String& type);
    void removeMasterFx (int index);
    void clearMasterFx();
    void setMasterFxParam (int index, const juce::String& param, float value);
    void setMasterFxBypass (int index, bool bypass);
    /** A clip's chain may be set up before the clip exists; it goes with the clip. */
    void addClipFx (int slot, int clipId, const juce::String& type);
    /** Removing the last effect of a clip's chain erases the chain. */
    void removeClipFx (int slot, int clipId, int index);
    void clearClipFx (int slot, int clipId);
    void setClipFxParam (int slot, int clipId, int index, const juce::String& param, float value);
    void setClipFxBypass (int slot, int clipId, int index, bool bypass);
    /** Clears the state of every track, clip and master effect (ringing clip tails stop) and the
        master volume ramp. Waits for the locks. */
    void resetAllEffectTails();
    int getTrackFxCount (int slot);
    /** Effects in the clip's chain; 0 when it has none. */
    int getClipFxCount (int slot, int clipId);
    int getMasterFxCount() { return masterBus.chain.size(); }
    float getMasterVolume() const noexcept { return masterBus.gain.load(); }
    float getMasterFadeInSeconds() const noexcept { return masterBus.fadeInSeconds.load(); }
    float getMasterFadeOutSeconds() const noexcept { return masterBus.fadeOutSeconds.load(); }

    // --- MIDI project import (DawProjectImport.cpp) ---------------------------------------------
    /** Replaces the project with a MIDI file's tracks; answers the JSON text the page reads. */
    juce::String importMidiProject (const juce::String& path);

    // --- Device and controller links (DawDeviceLink.cpp) --------------------------------------
    /** Message thread: becomes an audio callback of manager (after leaving any earlier one). The
        manager must outlive the link: call `detachFromDevice` before it goes, and before the
        owner's last share of the engine is released, since a worker may hold the last one. */
    void attachToDevice (juce::AudioDeviceManager& manager);
    /** Message thread: stops being a callback of the device manager; nothing when detached. */
    void detachFromDevice();
    /** The manager the engine is attached to, or null. */
    juce::AudioDeviceManager* getAttachedDeviceManager() const noexcept { return live.deviceManager.load(); }
    /** Message thread: becomes the receiver of the studio engine's controller MIDI; linking to
        the hook already linked does nothing. The hook must outlive the link (see detach). */
    void linkControllerMidi (ControllerMidiHook& hook);
    /** Returns once no controller message is still being handled by this engine. */
    void unlinkControllerMidi();
    /** Message thread: hears of a lost device from the watch (the transport stops and the status
        report says so until sound is back). The watch must outlive the link: call
        `unwatchDeviceLoss` before it goes. */
    void watchDeviceLoss (AudioDeviceWatch& watch);
    void unwatchDeviceLoss();
    void audioDeviceLost (const juce::String& description) override;
    void audioDeviceRestored (const juce::String& description) override;
    bool isMidiInputAttached() const noexcept { return live.controllerHook.load() != nullptr; }

    // --- Track instruments (DawTrackInstruments.cpp) --------------------------------------------
    /** Loads an SFZ instrument into a track on the calling thread (a worker: it decodes, and
        waits while another load runs). The outcome is in the loading message. */
    bool loadTrackInstrument (int slot, const juce::String& instrument);
    /** Queues the load on the instrument pool; dropped when the track is replaced meanwhile. */
    void loadTrackInstrumentAsync (int slot, const juce::String& instrument);
    /** Any thread, for shutdown: a running instrument load stops at its next sample file with no
        instrument put in, and later loads stop before they begin. There is no way back. */
    void stopInstrumentLoads() noexcept { instrumentLoadsStopped = true; }
    /** The process's resident memory in bytes, or -1 when the system does not say. */
    static juce::int64 readProcessFootprintBytes();

    // --- Live notes and controller MIDI (DawLiveMidi.cpp) ---------------------------------------
    /** Message or MIDI thread: plays into a MIDI track's next block (and its armed capture). */
    void dawNoteOn (int slot, int note, float velocity01);
    void dawNoteOff (int slot, int note);
    /** Controllers 0..127 but 102 (per-note tuning, reserved for clips), MIDI tracks only. */
    void dawSendCC (int slot, int cc, int value);
    /** Sends controller notes to slot (-1 or any other value: nowhere) with note map mode 0..3;
        a new target releases every key held on the old one. */
    void setMidiInputTarget (int slot, int mode);
    int getMidiInputTarget() const noexcept { return live.target.load(); }
    /** MIDI thread: plays a controller message on the target track; true when it was taken. */
    bool takeControllerMidi (const juce::MidiMessage& message) noexcept override;

    // --- MIDI preview pattern (DawMidiPreview.cpp) ----------------------------------------------
    /** Loops a pattern {"length", "notes"} on the track, whether or not the transport runs; text
        that is not an object changes nothing. */
    void startMidiPreview (int slot, const juce::String& notes);
    void stopMidiPreview (int slot);

    // --- Status report (DawStatus.cpp) ------------------------------------------------------------
    /** Message thread: the status JSON the page polls. */
    juce::String getStatusJson();
    /** Message thread: the settings the status and clip reports do not carry
        (DawProjectSettings.cpp). Takes each track's name, clip and effect locks in turn. */
    DawProjectSettings getProjectSettings();

    // --- Offline render and export (DawOfflineRender.cpp, DawExport.cpp) -------------------------
    /** Called once before the first block with the render's rate and length in samples. */
    using RenderPrepare = std::function<bool (double sampleRate, juce::int64 totalSamples)>;
    /** Takes each finished block (2 channels); false stops the render. */
    using RenderSink = std::function<bool (const juce::AudioBuffer<float>& block, int numSamples)>;
    /** Renders the whole project (plus 2 s of tail without a master fade-out) as it is when the
        call starts: a copy of it, taken under the project's locks and then rendered block by block
        without them, waiting for every file read. Edits, transport requests and device restarts
        meanwhile change neither the copy nor the result, and the live callback keeps playing. */
    bool renderProjectOffline (const RenderPrepare& prepare, const RenderSink& sink);
    /** 16-bit stereo WAV at the render rate; the full path, or "" (reason in the loading
        message). Refused while another export runs; an existing file is replaced only by a
        complete export. */
    juce::String exportProjectToWav (const juce::String& path);
    /** 192 kb/s constant-bitrate stereo MP3; otherwise as `exportProjectToWav`. */
    juce::String exportProjectToMp3 (const juce::String& path);
    /** True while an export runs. */
    bool isExporting() const noexcept { return exporting.load(); }
    /** Any thread: the running export stops at its next block and fails, leaving no file. */
    void cancelExport() noexcept { exportCancelled = true; }
    /** Any thread, for shutdown (which must not wait for a long render): cancels the running
        export and refuses every later one the same way. */
    void closeExports() noexcept
    {
        exportsClosed = true;
        exportCancelled = true;
    }

    // --- File preview and waveform reports (DawPreview.cpp, DawWaveform.cpp) ------------------------
    /** Plays a file (root-relative, absolute or found loosely) into the master mix from
        startSeconds (0 when past the end), looping when asked; stops any running preview first. */
    bool startPreview (const juce::String& path, bool loop, double startSeconds);
    void stopPreview();
    /** Moves the preview; a looping preview restarts from this point from now on. */
    void seekPreview (double seconds);
    bool isPreviewPlaying() const noexcept { return preview.playing.load(); }
    bool isPreviewLooping() const noexcept { return preview.looping.load(); }
    double getPreviewPositionSeconds() const noexcept { return preview.positionSeconds.load(); }
    double getPreviewLengthSeconds() const noexcept { return preview.lengthSeconds.load(); }
    /** The visible part of an audio clip as heard (gain and fades): a JSON array, "[]" when the
        clip is not a ready audio clip of an active track. */
    juce::String getClipWaveformJson (int slot, int clipId);
    /** Every peak of the clip's whole file, nothing applied; "[]" without a ready audio clip. */
    juce::String getClipWaveformFullJson (int slot, int clipId);
    /** Up to 200 peaks of a file's first channel; "[]" when it cannot be read. */
    juce::String getFileWaveformJson (const juce::String& path);

    // --- Tuner (DawTuner.cpp) ----------------------------------------------------------------------
    /** Listens to device input `input`; turning it on clears the last reading. */
    void setTunerActive (bool active, int input);
    /** The pitch heard on the tuner's input in Hz; 0 while it is off or hears no pitch. */
    double getTunerFrequency() const noexcept;

private:
    bool loadTrackInstrumentImpl (int slot, const juce::String& instrument, int generation);
    /** Message thread: the project length, measured again only when the clips may have moved. */
    double cachedProjectLengthBeats();

    /** Lets the engine tests reach the project model (to hold a clip lock, install a reader). */
    friend struct DawEngineProbe;

    void decodeAudioClip (int slot, int clipId, const juce::File& file, int generation);
    void prepareReversedCopy (int slot, int clipId, const juce::String& path, juce::int64 lengthInSamples, int generation);
    template <typename MidiEdit, typename AudioEdit>
    bool editClip (int slot, int clipId, bool midiFirst, MidiEdit&& midiEdit, AudioEdit&& audioEdit);

    /** Live callback: one stretch of at most `maxBlockSamples()` with the transport's bookkeeping. */
    void renderLiveStretch (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                            int offset, int numSamples) noexcept;
    /** `renderBlock` once the structure lock is held. */
    bool renderBlockLocked (const DawBlockRequest& request) noexcept;
    void updateInputPeaks (const float* const* inputs, int numInputs, int numSamples) noexcept;
    /** Audio thread: hands each recording track's input channel to its take. */
    void recordTrackInputs (const float* const* inputs, int numInputs, int numSamples) noexcept;
    /** Completes every running recording (engine teardown). */
    void finishAllRecordings();

    // Export (DawOfflineRender.cpp, DawExport.cpp).
    /** True when the running render must stop (cancelled, or exports closed). */
    bool renderCancelled() const noexcept;
    /** The export frame: refuses a second export first, resolves the page path and lets
        writeContent fill a temporary sibling that replaces the target only on success. The
        full path, or "" with the reason in the loading message. */
    juce::String exportThroughTemporary (const juce::String& path, const char* openFailure,
                                         const std::function<bool (juce::OutputStream&)>& writeContent);
    /** Sets the loading message of a failed write; false. */
    bool failedToWrite();
    std::atomic<bool> exporting { false };
    std::atomic<bool> exportCancelled { false };
    std::atomic<bool> exportsClosed { false };

    // Declared first so they go last: clip readers unregister from the disk thread when freed.
    DawLoaders loaders;
    DawRecorderThread recorderThread;
    DawTransportState transport;
    DawProjectModel model;
    QorMasterBus masterBus;
    DawRecordingTap masterRecorder;
    DawPreviewPlayer preview;

    // Live rendering state: the live callback's only (sized at device start, under structureLock).
    static constexpr int minRenderSamples = 8192;
    static constexpr int numMeteredInputs = 4;
    juce::AudioBuffer<float> trackScratch { 2, minRenderSamples };
    juce::AudioBuffer<float> mixBuffer { 2, minRenderSamples };
    bool wasPlaying = false;
    DawMetronome metronome;
    DawTuner tuner;
    std::array<std::atomic<float>, numMeteredInputs> inputPeaks {};

    // Live MIDI, links, instrument loads and the status report (DawLiveMidi.h, DawStatusReport.h).
    DawLiveMidiState live;
    /** True while one instrument load runs: loads are serialised engine-wide. */
    std::atomic<bool> instrumentLoadBusy { false };
    std::atomic<bool> instrumentLoadsStopped { false };
    DawStatusCache statusCache;

    JUCE_DECLARE_NON_COPYABLE (DawEngine)
};
