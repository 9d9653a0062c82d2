// The live studio engine: 16 sampler channels, pads and scenes, audio inputs, effect chains and the
// master bus, held in fixed arrays so the audio thread never allocates. It owns the program's one
// audio device manager and is the device's first audio callback.
//
// A front class: callers use its operations; its state is private, grouped into the parts under
// studio/state/, each of whose headers says which thread touches what. Operations are grouped
// below by the file that implements them; unless a comment says otherwise they are called on the
// message thread (or a loader thread the engine starts itself).
#pragma once

#include "effects/AudioEffect.h"
#include "studio/state/StudioChannelState.h"
#include "studio/state/StudioCoreState.h"
#include "studio/state/StudioExportState.h"
#include "studio/state/StudioInputState.h"
#include "studio/state/StudioMidiState.h"
#include "studio/state/StudioMixState.h"
#include "studio/state/StudioPadState.h"
#include "studio/state/StudioRecordingState.h"
#include "studio/state/StudioTransportState.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Per studio channel: the instrument was chosen as a drum kit by program number. */
extern std::array<std::atomic<bool>, 16> gChannelIsDrumKit;
/** Per studio channel: the drum-note map controller 119 selected (0 = notes as they come). */
extern std::array<std::atomic<int>, 16> gChannelDrumMode;

class StudioEngine : public juce::AudioIODeviceCallback,
                     public juce::MidiInputCallback,
                     public AudioDeviceLossListener,
                     private studio::CoreState,
                     private studio::TransportState,
                     private studio::ChannelState,
                     private studio::InputState,
                     private studio::PadState,
                     private studio::RecordingState,
                     private studio::MidiState,
                     private studio::MixState,
                     private studio::ExportState
{
public:
    static constexpr int numChannels = studio::numChannels;
    static constexpr int numPads = studio::numPads;
    static constexpr int numScenes = studio::numScenes;
    static constexpr int numInputs = studio::numInputs;
    static constexpr int voicesPerChannel = studio::voicesPerChannel;
    template <typename T> using ChannelArray = studio::ChannelArray<T>;
    template <typename T> using PadGrid = studio::PadGrid<T>;
    template <typename T> using InputArray = studio::InputArray<T>;
    using MidiMapping = studio::MidiMapping;
    using MidiMappingTable = studio::MidiMappingTable;
    using DeferredMidi = studio::DeferredMidi;
    using DeferredMidiEvent = studio::DeferredMidiEvent;
    using CapturedMessage = studio::CapturedMessage;
    using TakeStore = studio::TakeStore;
    static constexpr int takeCapacity = studio::takeCapacity;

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

    /** Readies live play on channel 0: monitoring armed, controller notes to the samplers,
        channel 0 audible at full volume, no input passthrough. */
    void armForLivePlay();

    /** On-screen and command notes: straight to the channel's sampler (velocity 0..127). */
    void noteOn (int channel, int note, float velocity = 100.0f);
    void noteOff (int channel, int note);

    std::unique_ptr<AudioEffect> createEffectByType (const juce::String& type) const;
    std::unique_ptr<AudioEffect> createSynthEffectByType (const juce::String& type) const;

    // --- Settings as stored (any thread; each is one atomic read) ---------------------------
    double getGlobalBPM() const noexcept { return globalBpm.load(); }
    float getMidiVolume() const noexcept { return midiVolume.load(); }
    bool isLiveMidiToSynths() const noexcept { return liveMidiToSynths.load(); }
    int getActiveMidiChannel() const noexcept { return activeMidiChannel.load(); }
    int getActiveInputChannel() const noexcept { return activeInputChannel.load(); }
    bool isInputMonitorArmed() const noexcept { return inputMonitorArmed.load(); }
    bool isInputPassthroughEnabled() const noexcept { return inputPassthrough.load(); }
    float getInputGain (int input) const noexcept { return inputGain[(size_t) juce::jlimit (0, numInputs - 1, input)].load(); }
    int getTunerInput() const noexcept { return tunerInputChannel.load(); }
    bool isChannelMuted (int channel) const noexcept { return channelMute[channelIndex (channel)].load(); }
    float getChannelVolume (int channel) const noexcept { return channelVolume[channelIndex (channel)].load(); }
    /** The channel is played by the MIDI-file band (its controller notes go elsewhere). */
    bool isMidiFileChannel (int channel) const noexcept { return midiFileChannel[channelIndex (channel)].load(); }
    /** Hands the channel to the MIDI-file band or takes it back (a band load sets its channels). */
    void setMidiFileChannel (int channel, bool on) noexcept { midiFileChannel[channelIndex (channel)] = on; }
    /** How many of the channel's pads have an effect chain. */
    int getPadChainCount (int channel) const noexcept { return padFxCount[channelIndex (channel)].load(); }
    /** The MIDI-file band's place: seconds into the file and the next event (audio thread's figures). */
    double getMidiFilePosition() const noexcept { return midiFilePosition; }
    int getMidiFileNextEvent() const noexcept { return midiFileNextEvent; }
    /** Events of the loaded MIDI file, counted under renderLock. */
    int getMidiFileEventCount();
    double getSampleRate() const noexcept { return sampleRate; }
    /** Samples (and channels of the mix) the device's work buffers hold after the last device start. */
    struct WorkBufferSizes { int mix, mixChannels, channel, input; };
    WorkBufferSizes getWorkBufferSizes() const noexcept
    {
        return { deviceWork.mix.getNumSamples(), deviceWork.mix.getNumChannels(), deviceWork.channel.getNumSamples(),
                 deviceWork.input.getNumSamples() };
    }
    bool isProjectLoopEnabled() const noexcept { return projectLoopEnabled.load(); }
    bool isSceneRunning() const noexcept { return sceneRunning.load(); }
    int getSceneScanLimit() const noexcept { return sceneScanLimit.load(); }
    bool isMidiFilePlaying() const noexcept { return midiFilePlaying.load(); }
    bool isMasterBusEnabled() const noexcept { return masterBusEnabled.load(); }
    bool isMetronomeEnabled() const noexcept { return metronomeEnabled.load(); }
    float getMetronomeGain() const noexcept { return metronomeGain.load(); }
    int getMetronomeBeatsPerBar() const noexcept { return metronomeBeatsPerBar.load(); }
    float getMetronomeSubdivision() const noexcept { return metronomeSubdivision.load(); }
    bool isLoaderBusy() const noexcept { return loaderBusy.load(); }
    /** The single loader slot (instrument and MIDI-file loads): true when this caller got it;
        whoever holds it must release it. */
    bool tryClaimLoader() noexcept { return ! loaderBusy.exchange (true); }
    void releaseLoader() noexcept { loaderBusy = false; }
    /** Device blocks rendered so far. */
    int getAudioCycles() const noexcept { return audioCycles.load(); }
    double getReportedSampleRate() const noexcept { return reportedSampleRate.load(); }
    int getReportedBlockSize() const noexcept { return reportedBlockSize.load(); }

    // --- Parts others may look into ---------------------------------------------------------
    /** Catalog id → instrument file name without extension. */
    const std::map<int, juce::String>& getInstrumentMap() const noexcept { return instrumentMap; }
    /** The channel's sampler. Its sounds change only under the engine's loaders. */
    QORSynthesiser& getChannelSynth (int channel) noexcept { return channelSynths[channelIndex (channel)]; }
    QorMasterBus& getMasterBus() noexcept { return masterBus; }
    /** Held by whoever swaps sounds or sequences; the audio thread only try-locks it. */
    std::mutex& getRenderLock() noexcept { return renderLock; }
    /** Held by whoever edits an input, channel or pad chain; the audio thread only try-locks it. */
    std::mutex& getEffectLock() noexcept { return fxLock; }
    /** The tuner's detector, fed by the audio thread. */
    PitchDetector& getTunerDetector() noexcept { return pitchDetector; }

    // --- Audio device (StudioDevice.cpp) ----------------------------------------------------
    /** Reopens the device for the pair. While a live-pads export runs the change waits for its
        end (the last request wins), so the render keeps the engine to itself. */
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
    /** The open device's name and type, as "system (JACK)"; empty without a device. */
    juce::String getOpenDeviceDescription() const;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                           float* const* outputs, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** The device's thread or the message thread: the device watch takes a look. */
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;
    /** Message thread (the device watch): the studio's play stops and the log says why. */
    void audioDeviceLost (const juce::String& description) override;
    void audioDeviceRestored (const juce::String& description) override;

    /** The program's one device and MIDI inputs, which the timeline engine shares. */
    AudioDeviceHost& getDeviceHost() noexcept { return deviceHost; }

    // --- Instruments (StudioInstruments.cpp) ------------------------------------------------
    void initInstrumentMap();
    static int mapGmToSfzId (int program);
    void loadInstrumentByProgram (int channel, int program);
    void loadInstrument (int channel, const juce::String& path);
    void loadSFZ (int channel, const juce::String& relativePath);
    void loadSFZSync (int channel, const juce::String& relativePath);
    /** The loading pool's channel load: the channel leaves the MIDI-file band, then loads the
        instrument synchronously, or, for an empty path, waits for a running load to finish and
        empties the channel. */
    void runChannelLoad (int channel, const juce::String& path);
    /** Any thread, for shutdown: a running instrument load (a channel's, or a MIDI file's band)
        stops at its next sample file with no instrument put in, and later loads stop before
        they begin. There is no way back. */
    void stopInstrumentLoads() noexcept { instrumentLoadsStopped = true; }
    /** Ends the channel's notes at once and removes its instrument. The old sounds and their
        samples are freed on the caller's thread, never on the audio thread. */
    void clearChannelInstrument (int channel);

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


    // --- Live-pads export (StudioLivePadsExportRender.cpp, StudioLivePadsExportFiles.cpp,
    //     StudioProjectMidi.cpp). The audio exports run on a worker thread. ------------------
    /** Told the render's rate and its length cap in samples before the first block; false stops
        the render before it takes the engine over. */
    using LivePadsPrepare = std::function<bool (double rate, juce::int64 maxSamples)>;
    /** Takes each rendered stereo block; false ends the render as failed. */
    using LivePadsSink = std::function<bool (const juce::AudioBuffer<float>& block, int numSamples)>;
    /** Plays the scene run once, from its first row with notes to its end plus a tail, through the
        callback, as fast as it can: the device no longer calls the engine meanwhile. True when the
        run was rendered and every block accepted. */
    bool renderLivePadsOffline (const LivePadsPrepare& prepare, const LivePadsSink& sink);
    /** 16-bit stereo WAV at the render's rate. The path was already cleaned by the caller (the
        command layer decodes page paths once) and is not decoded again. The file is replaced whole
        or left as it was; returns its full path, or empty. */
    juce::String exportLivePadsProjectToWav (const juce::String& path);
    /** As the WAV export, encoded to MP3 at `kbps` while it renders. */
    juce::String exportLivePadsProjectToMp3 (const juce::String& path, int kbps = 192);
    /** The file an export writes for an already cleaned path (empty when the path is not absolute). */
    static juce::File lpResolveOutFile (const juce::String& cleanedPath);
    /** The pads' loops as a multi-track standard MIDI file, scenes one after another. `path` comes
        from the page and is cleaned here. Returns `path` unchanged on success, else empty. */
    juce::String exportProjectMidi (const juce::String& path, double bpm, const juce::String& timeSignature,
                                    const juce::String& channelsJson);
    bool isLivePadsExportRunning() const noexcept { return exportRunning.load(); }

    // --- MIDI input and MIDI-file playback (StudioMidiInput.cpp, StudioMidiFile.cpp) --------
    // handleIncomingMidiMessage runs on the MIDI thread; it never waits for another thread.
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
    /** Ignores a channel outside 0..15. */
    void setActiveMidiChannel (int channel);
    /** The page's setting, stored as given; the MIDI thread clamps it where it uses it. */
    void storeActiveMidiChannel (int channel) noexcept { activeMidiChannel = channel; }

    /** Starts the loader thread for a standard MIDI file; returns at once. */
    void loadMidi (const juce::String& path);
    void playMidi();
    void stopMidi();


    // --- Audio pads and effect chains (StudioPadAudio.cpp, StudioChains.cpp) ----------------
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

    /** Device start: the format for every input, channel and pad chain, prepared under fxLock. */
    void prepareEffectChains (const juce::dsp::ProcessSpec& spec);
    /** The format the input, channel and pad chains are prepared with (0 Hz before a device start). */
    juce::dsp::ProcessSpec getEffectFormat() { return chainFamily.currentSpec(); }
    /** The chains themselves, for whole-chain work (an index out of range is clamped). */
    EffectChainSlot& inputChain (int input) noexcept { return inputChains[(size_t) juce::jlimit (0, numInputs - 1, input)]; }
    EffectChainSlot& channelChain (int channel) noexcept { return synthChains[(size_t) juce::jlimit (0, numChannels - 1, channel)]; }
    /** Null while the pad has no effect (or out of range). */
    EffectChainSlot* padChain (int channel, int pad) noexcept;


    // --- Audio thread: per block the callback calls, for every channel it renders, right after
    // the sampler, renderChannelPads (pads' audio and pad chains; plays the pads dry when fxLock is
    // busy) and processSynthChain (the channel chain, skipped when fxLock is busy); and for each
    // monitored input processInputChain (same try-lock).
    void renderChannelPads (int channel, juce::AudioBuffer<float>& channelOutput, int numSamples) noexcept;
    void processSynthChain (int channel, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void processInputChain (int input, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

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
    /** Queues the pad to start on the next bar, whatever else plays (playPad joins playing loops
        instead). */
    void queuePadForBar (int channel, int pad) noexcept;
    /** Starts the pad from its beginning at once, as a scene start does for its pads. */
    void startPadNow (int channel, int pad);
    /** Stops one pad at once, without a fade; its chain's tail keeps ringing. */
    void stopPadNow (int channel, int pad);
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
    float getPadVolume (int channel, int pad) const noexcept { return padVolume[channelIndex (channel)][padIndex (pad)].load(); }
    int getPadRepeatCount (int channel, int pad) const noexcept { return padRepeatCount[channelIndex (channel)][padIndex (pad)].load(); }
    float getPadRepeatFraction (int channel, int pad) const noexcept { return padRepeatFraction[channelIndex (channel)][padIndex (pad)].load(); }
    float getPadFadeIn (int channel, int pad) const noexcept { return padFadeIn[channelIndex (channel)][padIndex (pad)].load(); }
    float getPadFadeOut (int channel, int pad) const noexcept { return padFadeOut[channelIndex (channel)][padIndex (pad)].load(); }
    int getPadFadeMode (int channel, int pad) const noexcept { return padFadeMode[channelIndex (channel)][padIndex (pad)].load(); }
    int getPadOctave (int channel, int pad) const noexcept { return padOctave[channelIndex (channel)][padIndex (pad)].load(); }
    int getPadSemitone (int channel, int pad) const noexcept { return padSemitone[channelIndex (channel)][padIndex (pad)].load(); }
    /** The loop's length in reference seconds (0 without a loop). */
    double getPadLoopLength (int channel, int pad) const noexcept { return padLoopLength[channelIndex (channel)][padIndex (pad)].load(); }
    /** Where the sequencer is in the pad's loop, in reference seconds: the audio thread's figure,
        exact only while the pad does not play. */
    double getPadPosition (int channel, int pad) const noexcept { return padPosition[channelIndex (channel)][padIndex (pad)]; }
    /** A copy of the pad's loop, taken under renderLock. */
    juce::MidiMessageSequence getPadSequence (int channel, int pad);
    /** The pad's audio player (its settings and state are atomics; its reader hand-over is its own). */
    LivePadAudioPlayer& getPadAudioPlayer (int channel, int pad) noexcept { return padAudio[channelIndex (channel)][padIndex (pad)]; }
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
    void playControllerNote (const juce::MidiMessage& message, int channel);
    void handleControllerChange (const juce::MidiMessage& message, int channel);
    void runMappedAction (const MidiMapping& mapping, int value);
    /** Offers a message to the external receiver; true when it consumed it. */
    bool offerToExternalReceiver (const juce::MidiMessage& message);
    void queueRecordedNote (const juce::MidiMessage& message);
    void runMidiFileLoader (const juce::File& file);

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

    /** Counts the channel's pads with a chain; the caller holds fxLock. */
    void recountPadFx (int channel);

    /** Indices for the getters: out-of-range values are clamped rather than read past the arrays. */
    static size_t channelIndex (int channel) noexcept { return (size_t) juce::jlimit (0, numChannels - 1, channel); }
    static size_t padIndex (int pad) noexcept { return (size_t) juce::jlimit (0, numPads - 1, pad); }
    /** Stops and unqueues every pad and forgets pending joins; the caller releases the notes. */
    void stopEveryPad();

    // --- Live note hand-over (StudioNoteDelivery.cpp): see studio/state/StudioChannelState.h.
    /** A message for a channel's sampler, from any thread but the audio thread; a release that
        finds no room ends the channel's notes instead, so no note can stick. */
    void queueLiveMessage (int channel, const juce::MidiMessage& message) noexcept;
    /** Every channel's pending release, with or without tail-off. */
    void releaseEveryChannel (bool allowTailOff) noexcept;
    /** Audio thread: moves the queued live messages into their channels' buffers for this block. */
    void takeLiveNotes() noexcept;
    /** Audio thread, sampler busy: keeps the block's releases and events for the next block. */
    void deferChannelMidi (int channel) noexcept;
    /** Audio thread, sampler locked: plays what earlier blocks kept, oldest first. */
    void playDeferredMidi (int channel) noexcept;

    // --- Note recording and master recording: see studio/state/StudioRecordingState.h.
    void captureTakeMessage (int channel, const juce::MidiMessage& message, double time) noexcept;
    juce::MidiMessageSequence takeOutTake (int channel);
    void runPadMidiEdit (std::function<void()> edit);
    void replacePadLoopFromStart (int channel, int pad, juce::MidiMessageSequence loop);
    void raiseSceneScanLimit (int pad);

    // --- Live-pads export (StudioLivePadsExportRender.cpp) ----------------------------------
    /** The figures a render fixes when it starts. */
    struct LivePadsPlan
    {
        double rate = 48000.0;
        int blockSize = 512;
        juce::int64 maxSamples = 0;
        int firstScene = 0;
        int fadeSamples = 0;
    };
    /** Refuses (with its log line) while recording, exporting or without any pad notes; otherwise
        marks the export as running and returns its plan. Nothing else is touched. */
    std::optional<LivePadsPlan> claimLivePadsRender();
    /** Ends the export's claim (rendered or not) and, when a routing waited for it, has it
        applied on the message thread. */
    void dropLivePadsClaim();
    /** Renders a claimed plan and ends the claim, whatever the outcome. */
    bool runClaimedLivePadsRender (const LivePadsPlan& plan, const LivePadsPrepare& prepare, const LivePadsSink& sink);
    /** The render's block loop: detection of the end, the tail, the fade-out ring. */
    bool renderLivePadsBlocks (const LivePadsPlan& plan, const LivePadsSink& sink, juce::int64& rendered, bool& capped);
    /** The export's answer once its file was (or was not) written; ends a claim never rendered. */
    juce::String finishExport (bool rendered, bool written, const juce::File& file);
    /** Clears the tails of every input, channel and pad chain (the master bus has its own reset). */
    void resetEffectTails();
    /** Gives every pad's audio player the render's reading behaviour (wait for data) or the live one. */
    void setPadReadersWaiting (bool wait);

    /** The device change itself; the caller holds deviceChangeLock. */
    void openRouting (const juce::String& inputName, const juce::String& outputName);
    /** Message thread: the routing an export held back, if any. */
    void applyDeferredRouting();

    /** The work every device start (and a render's start) does: rate, MIDI collector, the given
        work buffers, samplers and chains prepared for this format (StudioDevice.cpp). */
    void prepareForFormat (double rate, int blockSize, WorkBuffers& buffers);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StudioEngine)
};
