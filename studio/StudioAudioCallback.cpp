// The studio engine's real-time device callback, read top to bottom as the order of one block:
// controller MIDI in, the bar clock that launches queued pads, the MIDI file, the pad sequencer,
// scene advance, the channel mix, the master bus, the audio inputs, the outputs, the master
// recording and the click. The sequencer, the mix and the click live in their own files.
#include "studio/StudioEngine.h"
#include "studio/StudioLaunchState.h"

#include <cmath>

std::atomic<double> gTransportPhaseSec { 0.0 };

StudioEngine::BlockTiming StudioEngine::blockTiming (int numSamples) const noexcept
{
    BlockTiming t;
    t.numSamples = numSamples;
    t.sampleRate = sampleRate;
    t.bpm = globalBpm.load();
    // The tempo is stored as the page sent it; one that cannot be played is taken as 120 BPM, so
    // loops and the file keep running instead of freezing or running backwards.
    const bool playable = t.bpm > 0.0 && std::isfinite (t.bpm);
    t.beatSeconds = playable ? 60.0 / t.bpm : 0.5;
    t.barLength = t.beatSeconds * t.sampleRate * barBeats.load();
    t.tempoRatio = playable ? t.bpm / 120.0 : 1.0;
    t.blockLoopTime = t.sampleRate > 0.0 ? t.tempoRatio * numSamples / t.sampleRate : 0.0;
    return t;
}

void StudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                                     float* const* outputs, int numOutputChannels, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;
    audioCycles.fetch_add (1);
    announceCallbackFormat (numOutputChannels, numInputChannels, numSamples);

    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (numSamples <= 0)
        return;

    feedTuner (inputs, numInputChannels, numSamples);

    blockWork = offlineRender.load() ? &renderWork : &deviceWork;
    auto& mixBuffer = blockWork->mix;
    mixBuffer.setSize (2, numSamples, false, false, true);
    mixBuffer.clear();

    const auto timing = blockTiming (numSamples);

    // Held to the end of the block: loaders and editors swap sounds and sequences under it. The
    // device skips the block when it is busy; an offline render waits, so no audio is dropped.
    std::unique_lock<std::mutex> render (renderLock, std::defer_lock);
    if (offlineRender.load())
        render.lock();
    else
        render.try_lock();
    if (render.owns_lock())
    {
        collectIncomingMidi (numSamples);
        captureRecordedNotes (timing);
        advanceBarClock (timing);
        for (auto& midi : channelMidi)
            midi.clear();
        playMidiFileBlock (timing);
        runPadSequencer (timing);
        advanceScene (timing);
        renderChannels (timing);
    }

    mixBuffer.applyGain (0, numSamples, midiVolume.load() * 0.8f);
    applyMasterBus (timing);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clip (mixBuffer.getWritePointer (ch), mixBuffer.getReadPointer (ch), -1.0f, 1.0f,
                                           numSamples);

    monitorInputs (inputs, numInputChannels, outputs, numOutputChannels, numSamples);
    writeOutputs (outputs, numOutputChannels, numSamples);
    writeMasterRecording (outputs, numOutputChannels, numSamples);
    addMetronomeClick (timing, outputs, numOutputChannels);
}

void StudioEngine::announceCallbackFormat (int numOutputChannels, int numInputChannels, int numSamples)
{
    // The first blocks of the process report the device's format. Building a text here would
    // allocate on the audio thread, so the block only stores the figures; getEngineLog writes them.
    static std::atomic<int> announced { 0 };
    if (announced.load() >= 3 || announced.fetch_add (1) >= 3)
        return;

    callbackFormat.outputs.store (numOutputChannels);
    callbackFormat.inputs.store (numInputChannels);
    callbackFormat.samples.store (numSamples);
    callbackFormat.reported.store (true);
}

void StudioEngine::feedTuner (const float* const* inputs, int numInputChannels, int numSamples) noexcept
{
    const int input = tunerInputChannel.load();
    if (tunerActive.load() && input >= 0 && input < numInputChannels && inputs[input] != nullptr)
        pitchDetector.processStrided (inputs[input], numSamples);
}

void StudioEngine::collectIncomingMidi (int numSamples)
{
    incomingMidi.clear();
    deviceHost.midiCollector.removeNextBlockOfMessages (incomingMidi, numSamples);
}

void StudioEngine::captureRecordedNotes (const BlockTiming& timing)
{
    const double sr = timing.sampleRate;
    if (sr <= 0.0)
        return;

    for (const auto metadata : incomingMidi)
    {
        const auto message = metadata.getMessage();
        const auto* raw = message.getRawData();
        if (message.getRawDataSize() < 1 || raw[0] >= 0xF0)
            continue;

        const auto c = (size_t) (raw[0] & 0x0F);
        if (! recActive[c].load())
            continue;

        const int s = metadata.samplePosition;
        if (! recOverdub[c].load())
        {
            captureTakeMessage ((int) c, message, (double) (s + recSamplesElapsed[c].load()) / sr);
            continue;
        }

        const int p = recPad[c];
        const double loop = recLoopLength[c];
        if (p < 0 || p >= numPads || loop <= 1.0e-9)
            continue;

        const double pos = padPosition[c][(size_t) p] + timing.tempoRatio * s / sr;
        const int passes = padRepeatsDone[c][(size_t) p].load() - recStartRepeats[c];
        const double time = pos >= loop ? pos - loop + loop * (passes < 0 ? 1 : passes + 1)
                                        : pos + loop * (passes < 0 ? 0 : passes);
        captureTakeMessage ((int) c, message, time);
    }

    for (size_t c = 0; c < (size_t) numChannels; ++c)
        if (recActive[c].load() && ! recOverdub[c].load())
            recSamplesElapsed[c].fetch_add (timing.numSamples);
}

void StudioEngine::advanceBarClock (const BlockTiming& timing) noexcept
{
    if (anyPadActive())
    {
        double phase = barPhase.load() + timing.numSamples;
        if (phase >= timing.barLength)
        {
            phase -= timing.barLength;
            for (int c = 0; c < numChannels; ++c)
                for (int q = 0; q < numPads; ++q)
                {
                    if (! padQueued[(size_t) c][(size_t) q].load())
                        continue;

                    for (auto& playing : padPlaying[(size_t) c])
                        playing = false;
                    requestNoteRelease (c, false);
                    padQueued[(size_t) c][(size_t) q] = false;
                    startPad (c, q);
                    if (padHasLoadedAudio (c, q))
                        restartPadAudio (c, q);
                }
        }
        barPhase = phase;
    }
    else
    {
        // With everything silent the next queued pad must start in the very next block.
        barPhase = timing.barLength;
    }

    if (timing.sampleRate > 0.0)
        gTransportPhaseSec = barPhase.load() / timing.sampleRate;
}

void StudioEngine::playMidiFileBlock (const BlockTiming& timing) noexcept
{
    if (! midiFilePlaying.load() || timing.sampleRate <= 0.0)
        return;

    // The file's notes reach the samplers the way the pads' notes do, through the channel's
    // buffer of this block, so the callback never waits for a sampler's lock.
    const double end = midiFilePosition + timing.blockLoopTime;
    const int count = midiFileEvents.getNumEvents();
    while (midiFileNextEvent < count)
    {
        const auto& message = midiFileEvents.getEventPointer (midiFileNextEvent)->message;
        const double time = message.getTimeStamp();
        if (time > end)
            break;
        ++midiFileNextEvent;

        if (time < midiFilePosition || message.getChannel() < 1)
            continue;

        auto& buffer = channelMidi[(size_t) (message.getChannel() - 1)];
        if (message.isNoteOn() || message.isNoteOff())
            buffer.addEvent (message, 0);
    }
    midiFilePosition = end;
}

bool StudioEngine::anyPadActive() const noexcept
{
    for (size_t c = 0; c < (size_t) numChannels; ++c)
        for (size_t p = 0; p < (size_t) numPads; ++p)
            if (padPlaying[c][p].load() || padQueued[c][p].load())
                return true;
    return false;
}

bool StudioEngine::anyPadPlaying() const noexcept
{
    for (const auto& channel : padPlaying)
        for (const auto& playing : channel)
            if (playing.load())
                return true;
    return false;
}

void StudioEngine::startPad (int channel, int pad) noexcept
{
    padPosition[(size_t) channel][(size_t) pad] = 0.0;
    padEventIndex[(size_t) channel][(size_t) pad] = 0;
    padRepeatsDone[(size_t) channel][(size_t) pad] = 0;
    padPlaying[(size_t) channel][(size_t) pad] = true;
}

void StudioEngine::requestNoteRelease (int channel, bool allowTailOff) noexcept
{
    const int wanted = allowTailOff ? 1 : 2;
    auto& pending = pendingNoteRelease[(size_t) channel];
    int current = pending.load();
    while (current < wanted && ! pending.compare_exchange_weak (current, wanted))
    {
    }
}

void StudioEngine::applyPendingNoteRelease (int channel) noexcept
{
    auto& pending = pendingNoteRelease[(size_t) channel];
    if (pending.load() == 0)
        return;

    auto& synth = channelSynths[(size_t) channel];
    const juce::ScopedTryLock guard (synth.getSynthLock());
    if (guard.isLocked())
        synth.allNotesOff (0, pending.exchange (0) == 1);
}
