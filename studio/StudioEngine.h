// The live studio engine: 16 sampler channels, pads and scenes, audio inputs, effect chains and the
// master bus, held in fixed arrays so the audio thread never allocates. It owns the program's one
// audio device manager and is the device's first audio callback.
#pragma once

#include "daw/QorMasterBus.h"
#include "effects/AudioEffect.h"
#include "effects/pitch/PitchDetector.h"
#include "sampler/QORSynthesiser.h"
#include "studio/LivePadAudioPlayer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Per studio channel: the instrument was chosen as a drum kit by program number. */
extern std::array<std::atomic<bool>, 16> gChannelIsDrumKit;
/** Per studio channel: the drum-note map controller 119 selected (0 = notes as they come). */
extern std::array<std::atomic<int>, 16> gChannelDrumMode;

class StudioEngine : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numPads = 128;
    static constexpr int numScenes = 128;
    static constexpr int numInputs = 4;
    static constexpr int voicesPerChannel = 32;

    template <typename T> using ChannelArray = std::array<T, numChannels>;
    template <typename T> using PadGrid = std::array<std::array<T, numPads>, numChannels>;
    template <typename T> using InputArray = std::array<T, numInputs>;
    using EffectChain = std::vector<std::unique_ptr<AudioEffect>>;

    StudioEngine();
    ~StudioEngine() override;

    /** The engine that is alive now, for code that has no reference to it. */
    static std::atomic<StudioEngine*> sLiveInstance;

    // --- Logs and small settings (StudioEngine.cpp) -----------------------------------------
    void setEngineLog (const juce::String& text);
    void appendEngineLog (const juce::String& text);
    /** The status text alone, without the diagnostic block. */
    juce::String getEngineLogText() const;
    /** The status text followed by the live diagnostic block. */
    juce::String getEngineLog() const;
    void setMidiLog (const juce::String& text);
    juce::String getMidiLog() const;

    void setRootPath (const juce::String& path);
    juce::String getRootPath() const;

    void setLoadedMidiInstruments (std::vector<std::string> names);
    juce::StringArray getLoadedMidiInstruments() const;

    void setGlobalBPM (double bpm);
    void resetTransport();
    void play();
    void stop();
    void setMidiVolume (float gain);
    void setChannelMute (int channel, bool muted);
    void setChannelVolume (int channel, float gain);
    void setInputPassthroughEnabled (bool on);
    float getChannelLevel (int input) const;
    void setProjectLoopEnabled (bool on);
    void setGlobalScenePad (int scene);
    int getGlobalScenePad() const;
    float getLivePadsExportProgress() const;
    void setMasterBusEnabled (bool on);
    void setMasterFades (float fadeInSeconds, float fadeOutSeconds);
    void setTunerActive (bool active, int input);
    float getTunerFrequency() const;
    void setMetronomeEnabled (bool on);
    void setMetronomeGain (float gain);
    void setMetronomeGrid (int beatsPerBar, float subdivision);
    int getMetroBeat() const;
    int getLastReceivedCC();

    /** On-screen and command notes: straight to the channel's sampler (velocity 0..127). */
    void noteOn (int channel, int note, float velocity = 100.0f);
    void noteOff (int channel, int note);

    std::unique_ptr<AudioEffect> createEffectByType (const juce::String& type) const;
    std::unique_ptr<AudioEffect> createSynthEffectByType (const juce::String& type) const;

    // --- Audio device (StudioDevice.cpp) ----------------------------------------------------
    void setAudioRouting (const juce::String& inputName, const juce::String& outputName);
    juce::StringArray getAvailableDevices (bool isInput = false);
    juce::String getCurrentInputName() const;
    juce::String getCurrentOutputName() const;
    int getNumInputChannels() const;
    int getNumOutputChannels() const;
    void setActiveInputChannel (int channel);
    void setInputGain (int input, float gain);
    /** "inputName", "outputName", "sampleRate", "bufferSize", "bitDepth", "numInputs",
        "numOutputs", "inputs", "outputs". */
    juce::var getHardwareInfo() const;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                           float* const* outputs, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    // --- Instruments (StudioInstruments.cpp) ------------------------------------------------
    void initInstrumentMap();
    static int mapGmToSfzId (int program);
    void loadInstrumentByProgram (int channel, int program);
    void loadInstrument (int channel, const juce::String& path);
    void loadSFZ (int channel, const juce::String& relativePath);
    void loadSFZSync (int channel, const juce::String& relativePath);

    /** Catalog id → instrument file name without extension. */
    std::map<int, juce::String> instrumentMap;

    // --- Engine-wide state ------------------------------------------------------------------
    juce::AudioDeviceManager deviceManager;
    juce::AudioFormatManager formatManager;

    std::atomic<double> globalBpm { 120.0 };
    std::atomic<float> midiVolume { 1.0f };
    std::atomic<float> exportProgress { 0.0f };
    std::atomic<bool> exportRunning { false };
    std::atomic<bool> projectLoopEnabled { true };
    std::atomic<bool> projectFinished { false };
    std::atomic<bool> sceneRunning { false };
    std::atomic<bool> projectPaused { false };
    std::atomic<int> currentScene { 0 };
    std::atomic<int> sceneScanLimit { 16 };
    std::atomic<bool> loopPadsMode { false };
    std::array<std::atomic<bool>, numScenes> loopPadFlags {};
    /** Written by the message thread (transport resets) and advanced by the audio thread. */
    std::atomic<double> barPhase { 0.0 };
    std::atomic<int> barBeats { 4 };

    struct LoopMaster
    {
        int channel = -1;
        int pad = -1;
        std::int64_t repeats = -1;
    };
    LoopMaster loopMaster;

    std::atomic<bool> inputMonitorArmed { false };
    std::atomic<bool> inputPassthrough { false };
    std::atomic<bool> liveMidiToSynths { true };
    std::atomic<int> activeMidiChannel { 9 };
    std::atomic<int> activeInputChannel { 0 };
    double sampleRate = 44100.0;
    juce::dsp::ProcessSpec fxSpec { 0.0, 0, 2 };
    std::atomic<double> reportedSampleRate { 0.0 };
    std::atomic<int> reportedBlockSize { 0 };
    std::atomic<int> audioCycles { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<bool> loaderBusy { false };
    /** The last loading thread (instrument or MIDI file); only whoever holds loaderBusy touches it. */
    std::thread loaderThread;

    // --- Channels ---------------------------------------------------------------------------
    ChannelArray<QORSynthesiser> channelSynths;
    ChannelArray<std::atomic<bool>> channelMute {};
    ChannelArray<std::atomic<float>> channelVolume {};
    ChannelArray<std::atomic<bool>> midiFileChannel {};
    ChannelArray<juce::MidiBuffer> channelMidi;
    ChannelArray<EffectChain> synthChains;
    ChannelArray<std::atomic<int>> padFxCount {};

    // --- Audio inputs -----------------------------------------------------------------------
    InputArray<EffectChain> inputChains;
    InputArray<std::atomic<float>> inputGain {};
    InputArray<std::atomic<float>> inputLevel {};

    // --- Pads (MIDI loop content) -----------------------------------------------------------
    PadGrid<juce::MidiMessageSequence> padSequence;
    PadGrid<std::atomic<bool>> padPlaying {};
    PadGrid<std::atomic<bool>> padQueued {};
    PadGrid<double> padPosition {};
    PadGrid<int> padEventIndex {};
    PadGrid<std::atomic<int>> padRepeatCount {};
    PadGrid<std::atomic<float>> padRepeatFraction {};
    PadGrid<std::atomic<int>> padRepeatsDone {};
    PadGrid<std::atomic<double>> padLoopLength {};
    PadGrid<std::atomic<float>> padVolume {};
    PadGrid<std::atomic<float>> padFadeIn {};
    PadGrid<std::atomic<float>> padFadeOut {};
    PadGrid<std::atomic<int>> padFadeMode {};
    PadGrid<std::atomic<int>> padOctave {};
    PadGrid<std::atomic<int>> padSemitone {};
    PadGrid<std::atomic<double>> padAudioSeconds {};

    // --- Note recording ---------------------------------------------------------------------
    ChannelArray<std::atomic<bool>> recActive {};
    ChannelArray<std::atomic<bool>> recOverdub {};
    ChannelArray<int> recPad {};
    ChannelArray<int> recStartRepeats {};
    ChannelArray<double> recLoopLength {};
    ChannelArray<std::atomic<std::int64_t>> recSamplesElapsed {};

    // --- Note recording and pad MIDI editing (StudioNoteRecording.cpp, StudioPadMidiEdits.cpp) --
    void startNoteRecording (int channel, int pad);
    void stopNoteRecording (int channel);
    /** Discards the take; a take started after this call is never touched by it. */
    void cancelNoteRecording (int channel);
    void reversePadMidi (int channel, int pad);
    /** Refuses a factor that is not a positive finite number. */
    void scalePadMidiTime (int channel, int pad, double factor = 1.0);
    void copyPadMidi (int fromChannel, int fromPad, int toChannel, int toPad);
    void clearPadMidi (int channel, int pad);
    void injectDrumGrid (int channel, int pad, const juce::String& json);
    juce::String getPadGridJson (int channel, int pad);
    /** Writes the pad's loop as a standard MIDI file (replacing the file whole); returns `path`
        unchanged on success, empty text otherwise. `path` comes from the page and is cleaned here. */
    juce::String exportPadMidi (int channel, int pad, const juce::String& path);
    /** A copy of the pad's loop (empty out of range). */
    juce::MidiMessageSequence copyPadSequence (int channel, int pad);
    /** Blocks until every detached pad edit and take discard started so far has finished. */
    void waitForPadMidiEdits() const;

    // --- Master recording and MP3 conversion (StudioMasterRecording.cpp) ---------------------
    void startRecording();
    /** "file://" address of the completed recording, or empty text when none was running. */
    juce::String stopRecording();
    /** The paths are already cleaned by the caller (the gateway) and are not decoded again. */
    juce::String encodeWavToMp3 (const juce::String& wavPath, const juce::String& mp3Path, int kbps = 192);

    // --- MIDI-file playback -----------------------------------------------------------------
    juce::MidiMessageSequence midiFileEvents;
    double midiFilePosition = 0.0;
    std::atomic<bool> midiFilePlaying { false };
    int midiFileNextEvent = 0;

    // --- MIDI input -------------------------------------------------------------------------
    juce::MidiMessageCollector midiCollector;
    juce::MidiBuffer incomingMidi;
    std::array<std::atomic<float>, 128> ccValues {};
    std::atomic<int> lastReceivedCC { -1 };
    juce::OwnedArray<juce::MidiInput> midiInputs;

    // --- MIDI input and MIDI-file playback ---
    // (StudioMidiInput.cpp, StudioMidiFile.cpp)

    /** What a learned controller (key: cc 0..127) or note (key: 1000 + note) does. */
    struct MidiMapping
    {
        juce::String type;
        int target = 0;
        int index = 0;
        juce::String param;
    };
    using MidiMappingTable = std::map<int, MidiMapping>;

    /** Replaced whole by mapMidiCC, so the MIDI thread reads a consistent table without waiting
        for the message thread. */
    std::atomic<std::shared_ptr<const MidiMappingTable>> ccMappings { std::make_shared<const MidiMappingTable>() };

    /** The external receiver (the timeline engine): true when it consumed the message. The
        installer clears the hook, waits until externalMidiInUse is 0, then clears the context. */
    using ExternalMidiHook = bool (*) (void* context, const juce::MidiMessage& message);
    std::atomic<ExternalMidiHook> externalMidiHook { nullptr };
    std::atomic<void*> externalMidiContext { nullptr };
    std::atomic<int> externalMidiInUse { 0 };

    void connectMidiDevice();
    void scanMidi();
    void forceDisconnectMidi();
    /** There is no pairing panel on this platform: only the messages are written. */
    void openBluetoothMidi();
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void mapMidiCC (int cc, const juce::String& type, int target, int index, const juce::String& param);
    float getCCValue (int cc) const;
    void pitchBend (int channel, int value);
    void sendCC (int channel, int cc, int value);
    void setLiveMidiToSynths (bool on);
    void setActiveMidiChannel (int channel);

    /** Starts the loader thread for a standard MIDI file; returns at once. */
    void loadMidi (const juce::String& path);
    void playMidi();
    void stopMidi();

private:
    void playControllerNote (const juce::MidiMessage& message, int channel);
    void handleControllerChange (const juce::MidiMessage& message, int channel);
    void runMappedAction (const MidiMapping& mapping, int value);
    /** Offers a message to the external receiver; true when it consumed it. */
    bool offerToExternalReceiver (const juce::MidiMessage& message);
    void queueRecordedNote (const juce::MidiMessage& message);
    void runMidiFileLoader (const juce::File& file);

    std::mutex ccMappingsWriteLock;

public:
    // --- end of MIDI input and MIDI-file playback ---

    // --- Metronome --------------------------------------------------------------------------
    std::atomic<bool> metronomeEnabled { false };
    std::atomic<int> metronomeBeatsPerBar { 4 };
    std::atomic<float> metronomeSubdivision { 1.0f };
    std::atomic<float> metronomeGain { 0.5f };
    std::atomic<int> metroBeat { -1 };
    std::atomic<bool> metronomeResetRequest { false };

    /** The click generator; owned by the audio thread. */
    struct ClickState
    {
        double beatPhase = 0.0;
        int beatIndex = 0;
        int samplesLeft = 0;
        int samplesTotal = 1;
        double phase = 0.0;
        double frequency = 880.0;
    };
    ClickState click;

    // --- Tuner ------------------------------------------------------------------------------
    PitchDetector pitchDetector;
    std::atomic<bool> tunerActive { false };
    std::atomic<int> tunerInputChannel { 0 };

    // --- Master -----------------------------------------------------------------------------
    QorMasterBus masterBus;
    std::atomic<bool> masterBusEnabled { false };
    std::atomic<std::int64_t> masterPlayedSamples { 0 };
    std::atomic<bool> masterRecording { false };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> masterWriter;
    juce::File masterRecordFile;

    // --- Work buffers (resized on device start, reused by the callback) ----------------------
    juce::AudioBuffer<float> mixBuffer { 2, 0 };
    juce::AudioBuffer<float> channelBuffer { 2, 0 };
    juce::AudioBuffer<float> inputBuffer { 1, 8192 };

    // --- Locks ------------------------------------------------------------------------------
    /** Guards midiLog; the MIDI thread appends to it, so it must never wait long. */
    mutable juce::SpinLock midiLogLock;
    juce::String midiLog { juce::String::fromUTF8 ("A aguardar Controlador MIDI...") };
    /** Held while a synthesiser's sounds or a sequence are swapped; the audio thread try-locks it. */
    std::mutex renderLock;
    /** Held while an effect chain or an effect parameter changes; the audio thread try-locks it. */
    std::mutex fxLock;

    // --- Threads ----------------------------------------------------------------------------
    juce::TimeSliceThread recorderThread { "AudioRecorderThread" };
    juce::TimeSliceThread padDiskThread { "QOR Pad Disk" };
    juce::ThreadPool workerPool { 1 };

    // --- Audio pads and effect chains ---------------------------------------------------------
    // (LivePadAudioPlayer.cpp, StudioPadAudio.cpp, StudioChains.cpp)
    // Per block the callback calls, for every channel it renders, right after the sampler:
    //   renderChannelPads (c, channelBuffer, n)  pads' audio and pad chains; try-locks fxLock
    //                                            itself and plays the pads dry when it is busy;
    //   processSynthChain (c, channelBuffer, n)  the channel chain; try-locks fxLock, skipped when busy;
    // and for each monitored input: processInputChain (i, inputBuffer, n) (same try-lock).
    // Launches, loop wraps and scene starts call padAudio[c][p].restart() on the audio thread or
    // under renderLock; stopping with a fade is padAudio[c][p].requestStop().

    /** A pad's effect chain with its work buffer and the tail it keeps ringing after the pad stops. */
    struct padFxSlot
    {
        padFxSlot();
        EffectChain chain;
        juce::AudioBuffer<float> buffer;
        int tailSamples = 0;
        bool tailActive = false;
    };

    PadGrid<LivePadAudioPlayer> padAudio;
    /** Created on a pad's first effect, deleted when its chain empties; changed only under fxLock. */
    PadGrid<std::unique_ptr<padFxSlot>> padFx;

    void loadPadAudioFile (int channel, int pad, const juce::String& path);
    void setPadAudioReverse (int channel, int pad, bool on);
    void previewPadAudio (int channel, int pad);
    /** The 100 peaks as "[0.123,...]"; "[]" without audio or out of range. */
    juce::String getPadAudioWaveform (int channel, int pad) const;
    double getPadAudioFileSeconds (int channel, int pad) const;
    void setPadAudioMode (int channel, int pad, int mode);
    void setPadAudioTrim (int channel, int pad, double startSeconds, double lengthSeconds);
    void setPadAudioStretch (int channel, int pad, double ratio = 1.0);
    void setPadAudioGain (int channel, int pad, float gain = 1.0f);
    void setPadAudioPan (int channel, int pad, float pan);
    void setPadAudioFades (int channel, int pad, double fadeIn, double fadeOut);
    /** Queues the build of the pad's reversed copy on workerPool. */
    void queuePadReverseJob (int channel, int pad);
    /** The reverse job: writes or reuses the cached reversed copy and installs its reader unless
        the pad's file was replaced meanwhile. */
    void buildReversedPadAudio (int channel, int pad);

    void addEffect (int input, const juce::String& type);
    void clearEffects (int input);
    void setEffectParameter (int input, int index, const juce::String& name, float value);
    void setEffectBypass (int input, int index, bool bypass);
    void applyChain (int input, const juce::String& json);
    void addSynthEffect (int channel, const juce::String& type);
    void clearSynthEffects (int channel);
    void setSynthEffectParameter (int channel, int index, const juce::String& name, float value);
    void setSynthEffectBypass (int channel, int index, bool bypass);
    void applySynthChain (int channel, const juce::String& json);
    void addPadEffect (int channel, int pad, const juce::String& type);
    void removePadEffect (int channel, int pad, int index);
    void clearPadEffects (int channel, int pad);
    void setPadEffectParameter (int channel, int pad, int index, const juce::String& name, float value);
    void setPadEffectBypass (int channel, int pad, int index, bool bypass);
    void addMasterEffect (const juce::String& type);
    void removeMasterEffect (int index);
    void clearMasterEffects();
    void setMasterEffectParameter (int index, const juce::String& name, float value);
    void setMasterEffectBypass (int index, bool bypass);

    /** Device start, with fxLock held by the caller: prepares every pad chain with spec. */
    void preparePadEffects (const juce::dsp::ProcessSpec& spec);

    void renderChannelPads (int channel, juce::AudioBuffer<float>& channelOutput, int numSamples) noexcept;
    void processSynthChain (int channel, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void processInputChain (int input, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // --- end of audio pads and effect chains ----------------------------------------------------

    // --- Live callback, pads and scenes ---------------------------------------------------
    // (StudioAudioCallback.cpp, StudioSequencer.cpp, StudioMix.cpp, StudioMetronome.cpp,
    //  StudioPadLoops.cpp, StudioPads.cpp, StudioScenes.cpp)

    /** Loads a MIDI file into a pad as a tempo-free loop of whole bars (empty path: clears it). */
    void loadPadLoop (int channel, int pad, const juce::String& path, const juce::String& name);
    /** Blocks until every pad-loop load started so far has published; the engine must call it
        before any member goes away, since those loads run on their own detached threads. */
    void waitForPadLoopLoads() const;
    /** Launches a pad: preview injection, scene or loop join, or the bar queue. */
    void playPad (int channel, int pad, const juce::String& mode = {});
    void stopPadChannel (int channel);
    void playAllChannels();
    void stopAllChannels();
    void pauseMidi();
    void resumeMidi();
    /** The scene that follows `scene`, or -1 when the run ends there. */
    int computeNextScene (int scene) const;
    /** Starts the scene's pads on every channel; the caller holds renderLock or is the callback. */
    void startAllChannelsAtScene (int scene);
    void setLoopPads (const juce::String& json);
    void clearLoopPads();

    void setPadRepeatCount (int channel, int pad, double count = 1.0);
    void setPadVolume (int channel, int pad, float volume = 1.0f);
    void setPadFades (int channel, int pad, float fadeIn, float fadeOut);
    void setPadFadeMode (int channel, int pad, int mode);
    void setPadOctave (int channel, int pad, int octave);
    void setPadSemitone (int channel, int pad, int semitone);
    bool getPadIsPlaying (int channel, int pad) const;
    bool getPadIsQueued (int channel, int pad) const;
    float getPadProgress (int channel, int pad) const;
    /** {"s":scene,"p":[[c,p,progress]...],"q":[[c,p]...]} plus "f":1 once after a run ended. */
    juce::String getBatchPadStatus();

    /** Time of the sequence's last event, in reference seconds (0 when empty). */
    double sequenceLength (int channel, int pad) const;
    /** The part of the loop the sequencer plays: shortened by a repeat fraction below 0.999. */
    double playedLoopLength (int channel, int pad) const;

private:
    /** Per-block tempo figures every step of the callback shares. */
    struct BlockTiming
    {
        int numSamples = 0;
        double sampleRate = 0.0;
        double bpm = 120.0;
        double beatSeconds = 0.5;
        double barLength = 0.0;      // samples
        double tempoRatio = 1.0;
        double blockLoopTime = 0.0;  // reference seconds
    };
    BlockTiming blockTiming (int numSamples) const noexcept;

    // The callback's steps, in the order they run.
    void announceCallbackFormat (int numOutputChannels, int numInputChannels, int numSamples);

    /** The format the first callbacks saw, stored by the audio thread for getEngineLog. */
    struct CallbackFormat
    {
        std::atomic<bool> reported { false };
        std::atomic<int> outputs { 0 }, inputs { 0 }, samples { 0 };
    };
    CallbackFormat callbackFormat;
    void feedTuner (const float* const* inputs, int numInputChannels, int numSamples) noexcept;
    void collectIncomingMidi (int numSamples);
    void captureRecordedNotes (const BlockTiming& timing);
    void advanceBarClock (const BlockTiming& timing) noexcept;
    void playMidiFileBlock (const BlockTiming& timing) noexcept;
    void runPadSequencer (const BlockTiming& timing) noexcept;
    void advanceScene (const BlockTiming& timing) noexcept;
    void renderChannels (const BlockTiming& timing) noexcept;
    void applyMasterBus (const BlockTiming& timing) noexcept;
    void monitorInputs (const float* const* inputs, int numInputChannels, float* const* outputs,
                        int numOutputChannels, int numSamples) noexcept;
    void writeOutputs (float* const* outputs, int numOutputChannels, int numSamples) noexcept;
    void writeMasterRecording (float* const* outputs, int numOutputChannels, int numSamples) noexcept;
    void addMetronomeClick (const BlockTiming& timing, float* const* outputs, int numOutputChannels) noexcept;

    // Pieces of the sequencer and the channel render.
    void sequencePad (int channel, int pad, const BlockTiming& timing) noexcept;
    void sendPendingNoteOffs (int channel, int pad, int sampleOffset) noexcept;
    void joinAtLoopDownbeat() noexcept;
    void followFreePlayLoopMaster() noexcept;
    void stopProjectAtEnd() noexcept;
    float channelGain (int channel) const noexcept;
    void startPad (int channel, int pad) noexcept;
    bool anyPadActive() const noexcept;
    bool anyPadPlaying() const noexcept;

    // What the sequencer and the reports need of a pad's audio player.
    bool padHasLoadedAudio (int channel, int pad) const noexcept;
    void restartPadAudio (int channel, int pad) noexcept;
    bool padAudioIsLoopMode (int channel, int pad) const noexcept;
    /** The player's place in its region, 0..1 (in the reversed file's terms when reversed). */
    float padAudioProgress (int channel, int pad) const noexcept;

    /** Asks the callback to release every note of a channel before its next render, so no thread
        ever waits on a synthesiser's lock: 1 with tail-off, 2 cut at once (the stronger wins). */
    void requestNoteRelease (int channel, bool allowTailOff) noexcept;
    void applyPendingNoteRelease (int channel) noexcept;
    ChannelArray<std::atomic<int>> pendingNoteRelease {};

    /** Join master of free play, found at the start of a block that has joins waiting. */
    struct JoinMaster
    {
        bool armed = false;
        int channel = -1;
        int pad = -1;
        int repeats = 0;
    };
    JoinMaster joinMaster;

    std::atomic<int> padLoopLoadsRunning { 0 };

private:
    void applyEffectSpecs (const juce::dsp::ProcessSpec& spec);

    /** Guards the texts several threads replace: engineLog, rootPath, loadedMidiInstruments. */
    mutable std::mutex textLock;
    juce::String engineLog;
    juce::String rootPath;
    std::vector<std::string> loadedMidiInstruments;

    // --- Note recording and master recording (new) ---------------------------------------------
    /** One controller message of a take as the callback captured it. */
    struct CapturedMessage
    {
        double time = 0.0;
        std::array<juce::uint8, 3> bytes {};
        int size = 0;
    };
    static constexpr int takeCapacity = 8192;
    /** A channel's take: storage allocated once, filled by the callback and emptied or read by
        the message thread, both only under renderLock. */
    struct TakeStore
    {
        std::vector<CapturedMessage> messages = std::vector<CapturedMessage> ((size_t) takeCapacity);
        int count = 0;
        /** Grows with every take start, so a late discard cannot wipe a newer take. */
        std::uint64_t generation = 0;
    };
    ChannelArray<TakeStore> takes;
    ChannelArray<double> recStartPhaseSec {};
    ChannelArray<bool> recStartBandPlaying {};
    std::atomic<int> padMidiEditsRunning { 0 };
    /** Held while masterWriter is swapped or deleted; the callback try-locks it around its write. */
    std::mutex masterWriterLock;
    /** Where the running recording is written before it replaces masterRecordFile. */
    juce::File masterRecordTemporary;

    void captureTakeMessage (int channel, const juce::MidiMessage& message, double time) noexcept;
    juce::MidiMessageSequence takeOutTake (int channel);
    void runPadMidiEdit (std::function<void()> edit);
    void replacePadLoopFromStart (int channel, int pad, juce::MidiMessageSequence loop);
    void raiseSceneScanLimit (int pad);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StudioEngine)
};
