// The studio engine's construction and teardown, its logs, the small setters and getters the
// page uses, the page's notes and the effect factories.
#include "studio/StudioEngine.h"

#include "audio/PagePaths.h"

#include "effects/chain/EffectFactory.h"
#include "audio/AudioFormats.h"
#include "sampler/QORVoice.h"

#include <cmath>

// The pointer is set at the end of the constructor and cleared in the destructor only if it still
// points at the engine being destroyed.
std::atomic<StudioEngine*> StudioEngine::sLiveInstance { nullptr };

namespace
{
// This is the capacity reserved for each input chain, applied in the constructor.
constexpr int maxEffectsPerInput = 16;

bool isChannel (int channel) noexcept { return channel >= 0 && channel < StudioEngine::numChannels; }
bool isInput (int input) noexcept { return input >= 0 && input < StudioEngine::numInputs; }
} // namespace

StudioEngine::StudioEngine()
    : ChannelState (chainFamily), InputState (chainFamily), ExportState ([this] { applyDeferredRouting(); })
{
    engineLog = juce::String::fromUTF8 ("Motor a aguardar inicialização...");
    for (int c = 0; c < numChannels; ++c)
    {
        // Channels whose index is below numInputs start muted; the rest start audible.
        channelMute[(size_t) c] = c < numInputs;
        channelVolume[(size_t) c] = 1.0f;
        for (int p = 0; p < numPads; ++p)
        {
            padRepeatCount[(size_t) c][(size_t) p] = 1;
            padRepeatFraction[(size_t) c][(size_t) p] = 1.0f;
            padVolume[(size_t) c][(size_t) p] = 1.0f;
        }
    }
    for (auto& gain : inputGain)
        gain = 1.0f;

    registerQorAudioFormats (formatManager);
    recorderThread.startThread();
    padDiskThread.startThread (juce::Thread::Priority::low);

    for (auto& chain : inputChains)
        chain.reserve (maxEffectsPerInput);

    // Each channel synth gets voicesPerChannel voices, and juce::Synthesiser takes ownership of
    // each voice passed to addVoice.
    for (auto& synth : channelSynths)
        for (int v = 0; v < voicesPerChannel; ++v)
            synth.addVoice (new QORVoice (&synth));

    // The instance is published only after the arrays, threads and voices above are set up.
    sLiveInstance.store (this);
    deviceHost.watch.addListener (this);
    initInstrumentMap();
    connectMidiDevice();
}

StudioEngine::~StudioEngine()
{
    // A long instrument load on the loader thread stops at its next sample file, so joining it
    // below takes moments.
    stopInstrumentLoads();
    // Loop loads run on their own threads and write into the pads: let them finish first.
    waitForPadLoopLoads();
    waitForPadMidiEdits();
    // This waits up to 5000 ms for pool jobs, after the loads and edits above have been stopped or
    // awaited.
    workerPool.removeAllJobs (true, 5000);

    auto* self = this;
    // The static pointer is cleared only if it still names this engine, which leaves any other
    // registered instance in place.
    sLiveInstance.compare_exchange_strong (self, nullptr);

    stopRecording();
    recorderThread.stopThread (1000);

    if (loaderThread.joinable())
        loaderThread.join();

    deviceHost.closeMidiInputs();

    padDiskThread.stopThread (2000);
    deviceHost.watch.stop();
    deviceHost.watch.removeListener (this);
    // The audio callback is removed last, after the threads and MIDI inputs have been shut down.
    deviceHost.manager.removeAudioCallback (this);
}

// --- Logs -----------------------------------------------------------------------------------

void StudioEngine::setEngineLog (const juce::String& text)
{
    // textLock guards engineLog, rootPath and loadedMidiInstruments, which are shared between the
    // page and the engine's threads.
    const std::lock_guard<std::mutex> guard (textLock);
    engineLog = text;
}

void StudioEngine::appendEngineLog (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (textLock);
    engineLog += text;
}

juce::String StudioEngine::getEngineLogText() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return engineLog;
}

juce::String StudioEngine::getEngineLog() const
{
    // The log text is copied under textLock. The diagnostic lines then read atomics and the device
    // description after the lock has been released.
    auto text = getEngineLogText();
    text << juce::String::fromUTF8 ("\n\n--- DIAGNÓSTICO EM TEMPO REAL ---\n");
    // The callback line appears only once the audio callback has reported its format.
    if (callbackFormat.reported.load())
        text << juce::String::fromUTF8 ("🔊 Callback: outCh=") << callbackFormat.outputs.load()
             << " inCh=" << callbackFormat.inputs.load() << " samples=" << callbackFormat.samples.load() << "\n";
    text << juce::String::fromUTF8 ("Ciclos de Áudio: ") << audioCycles.load() << "\n"
         << "Sample Rate Real: " << juce::String (reportedSampleRate.load()) << " Hz\n"
         << "Buffer Size: " << reportedBlockSize.load() << " samples\n"
         << "Sinal de Entrada (Pico): " << juce::String (inputPeak.load(), 5) << "\n";
    const auto device = getOpenDeviceDescription();
    text << juce::String::fromUTF8 ("Dispositivo de Áudio: ") << (device.isNotEmpty() ? device : juce::String::fromUTF8 ("nenhum")) << "\n";
    return text;
}

void StudioEngine::setMidiLog (const juce::String& text)
{
    // The MIDI log has its own spin lock, separate from textLock.
    const juce::SpinLock::ScopedLockType guard (midiLogLock);
    midiLog = text;
}

juce::String StudioEngine::getMidiLog() const
{
    const juce::SpinLock::ScopedLockType guard (midiLogLock);
    return midiLog;
}

// --- Texts shared between threads -----------------------------------------------------------

void StudioEngine::setRootPath (const juce::String& path)
{
    const auto cleaned = audio::cleanPagePath (path);

    const std::lock_guard<std::mutex> guard (textLock);
    // Only a changed path is written.
    if (cleaned != rootPath)
        rootPath = cleaned;
}

juce::String StudioEngine::getRootPath() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    return rootPath;
}

void StudioEngine::setLoadedMidiInstruments (std::vector<std::string> names)
{
    const std::lock_guard<std::mutex> guard (textLock);
    loadedMidiInstruments = std::move (names);
}

juce::StringArray StudioEngine::getLoadedMidiInstruments() const
{
    const std::lock_guard<std::mutex> guard (textLock);
    juce::StringArray names;
    for (const auto& name : loadedMidiInstruments)
        names.add (juce::String::fromUTF8 (name.c_str()));
    return names;
}

// --- Settings -------------------------------------------------------------------------------

void StudioEngine::setGlobalBPM (double bpm)
{
    globalBpm = bpm;
    setEngineLog (juce::String::fromUTF8 ("⏱️ BPM Global ajustado para: ") + juce::String (bpm));
}

void StudioEngine::resetTransport() { barPhase = 0.0; }
void StudioEngine::play() { inputMonitorArmed = true; }
void StudioEngine::stop() { inputMonitorArmed = false; }
void StudioEngine::setMidiVolume (float gain) { midiVolume = gain; }

void StudioEngine::setChannelMute (int channel, bool muted)
{
    if (! isChannel (channel))
        return;
    channelMute[(size_t) channel] = muted;
    // Muting a channel also turns off its midiFileChannel flag; unmuting does not turn it back on.
    if (muted)
        midiFileChannel[(size_t) channel] = false;
}

void StudioEngine::setChannelVolume (int channel, float gain)
{
    if (isChannel (channel))
        channelVolume[(size_t) channel] = std::isfinite (gain) ? gain : 0.0f;
}

void StudioEngine::setInputPassthroughEnabled (bool on) { inputPassthrough = on; }

float StudioEngine::getChannelLevel (int input) const
{
    // Inputs out of range read as level 0.
    return isInput (input) ? inputLevel[(size_t) input].load() : 0.0f;
}

void StudioEngine::setProjectLoopEnabled (bool on) { projectLoopEnabled = on; }

void StudioEngine::setGlobalScenePad (int scene)
{
    // Scenes out of range are ignored, and the current scene stays.
    if (scene >= 0 && scene < numScenes)
        currentScene = scene;
}

int StudioEngine::getGlobalScenePad() const { return currentScene.load(); }
float StudioEngine::getLivePadsExportProgress() const { return exportProgress.load(); }
void StudioEngine::setMasterBusEnabled (bool on) { masterBusEnabled = on; }

void StudioEngine::setMasterFades (float fadeInSeconds, float fadeOutSeconds)
{
    // Both fades are clamped to 0..30 seconds.
    masterBus.fadeInSeconds = juce::jlimit (0.0f, 30.0f, fadeInSeconds);
    masterBus.fadeOutSeconds = juce::jlimit (0.0f, 30.0f, fadeOutSeconds);
}

void StudioEngine::setTunerActive (bool active, int input)
{
    tunerInputChannel = input;
    if (active)
    {
        // Readings are zeroed and a reset requested before tunerActive turns true, so a reader
        // never sees an old frequency as current.
        pitchDetector.resetRequested = true;
        pitchDetector.frequency.store (0.0f);
        pitchDetector.confidence.store (0.0f);
    }
    tunerActive = active;
}

float StudioEngine::getTunerFrequency() const
{
    // The result is 0 when the tuner is off or the confidence is 0.4 or less.
    return tunerActive.load() && pitchDetector.confidence.load() > 0.4f ? pitchDetector.frequency.load() : 0.0f;
}

void StudioEngine::setMetronomeEnabled (bool on) { metronomeEnabled = on; }
void StudioEngine::setMetronomeGain (float gain) { metronomeGain = juce::jlimit (0.0f, 1.0f, gain); }

void StudioEngine::setMetronomeGrid (int beatsPerBar, float subdivision)
{
    // Beats per bar are limited to 1..12 and subdivision to 0.25..8.
    metronomeBeatsPerBar = juce::jlimit (1, 12, beatsPerBar);
    metronomeSubdivision = juce::jlimit (0.25f, 8.0f, subdivision);
}

int StudioEngine::getMetroBeat() const { return metroBeat.load(); }
// exchange hands each CC value out once, so the next call returns -1 until another CC is stored.
int StudioEngine::getLastReceivedCC() { return lastReceivedCC.exchange (-1); }

// --- The page's notes -----------------------------------------------------------------------

void StudioEngine::armForLivePlay()
{
    // This prepares channel 0 for the page's keys: monitoring on, live MIDI routed to the synths,
    // channel 0 unmuted at full volume, and passthrough off.
    inputMonitorArmed = true;
    liveMidiToSynths = true;
    activeMidiChannel = 0;
    midiVolume = 1.0f;
    channelMute[0] = false;
    channelVolume[0] = 1.0f;
    inputPassthrough = false;
}

void StudioEngine::noteOn (int channel, int note, float velocity)
{
    // Channels 0 to numChannels-1 are sent as MIDI channels 1 upward.
    if (! isChannel (channel) || note < 0 || note > 127)
        return;

    // A note-on of velocity 0 would be a note-off; the quietest key the page can play is 1.
    const float played = std::isfinite (velocity) ? velocity : 0.0f;
    // For example, velocity 0.4 rounds to 0 and is raised to 1, 200 becomes 127, and NaN becomes 0
    // and then 1.
    queueLiveMessage (channel, juce::MidiMessage::noteOn (channel + 1, note, (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (played))));

    if (recActive[(size_t) channel])
    {
        const auto recorded = (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (velocity));
        // Recorded notes go to the MIDI collector, stamped in seconds from the high-resolution
        // millisecond counter.
        deviceHost.midiCollector.addMessageToQueue (juce::MidiMessage::noteOn (channel + 1, note, recorded)
                                             .withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
    }
}

void StudioEngine::noteOff (int channel, int note)
{
    if (! isChannel (channel) || note < 0 || note > 127)
        return;

    // The note-off is queued whether or not the note is sounding, and when recording it is stamped
    // the same way as in noteOn.
    queueLiveMessage (channel, juce::MidiMessage::noteOff (channel + 1, note, (juce::uint8) 0));

    if (recActive[(size_t) channel])
        deviceHost.midiCollector.addMessageToQueue (juce::MidiMessage::noteOff (channel + 1, note, (juce::uint8) 0)
                                             .withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
}

// --- Effects --------------------------------------------------------------------------------

std::unique_ptr<AudioEffect> StudioEngine::createEffectByType (const juce::String& type) const
{
    // Input chains are built from the studio effect set, while channel, pad and master chains use
    // the synth set below.
    return effects::createStudioEffect (type);
}

std::unique_ptr<AudioEffect> StudioEngine::createSynthEffectByType (const juce::String& type) const
{
    return effects::createSynthEffect (type);
}
