// The timeline's transport requests, its device start and its audio callback: the tracks rendered
// through their clip and insert chains into a mix with pan, mute and solo, the master chain and
// gain, output sanitising, the taps of the recordings (track inputs, master mix), the playhead
// with its loop, and the metronome.
#include "daw/DawEngine.h"

#include "daw/DawMix.h"

#include <algorithm>
#include <cmath>

using dawclips::finiteOr;

namespace
{
constexpr float inputPeakDecay = 0.95f;
constexpr float meterDecay = 0.85f;
/** Effects are prepared for blocks of at least this many samples. */
constexpr int minChainBlock = 1024;
} // namespace

// --- Transport requests ---------------------------------------------------------------------------

void DawEngine::play() { transport.transportState = DawTransportState::playing; }
void DawEngine::pause() { transport.transportState = DawTransportState::paused; }
void DawEngine::stop() { transport.stop(); }
void DawEngine::seekBeats (double beats) { transport.seekBeats (beats); }

void DawEngine::seekSeconds (double seconds)
{
    transport.seekBeats (std::max (finiteOr (seconds, 0.0), 0.0) * transport.bpm.load() / 60.0);
}

void DawEngine::setMetronomeEnabled (bool enabled) { transport.metronomeEnabled = enabled; }
void DawEngine::setLoopEnabled (bool enabled) { transport.loopEnabled = enabled; }
void DawEngine::setLoopRegion (double startBeats, double endBeats) { transport.setLoopRegion (startBeats, endBeats); }
void DawEngine::setMasterVolume (float volume) { masterBus.gain = (float) std::clamp (finiteOr (volume, 0.0), 0.0, 2.0); }

void DawEngine::setMasterFades (float fadeInSeconds, float fadeOutSeconds)
{
    masterBus.fadeInSeconds = (float) std::clamp (finiteOr (fadeInSeconds, 0.0), 0.0, 30.0);
    masterBus.fadeOutSeconds = (float) std::clamp (finiteOr (fadeOutSeconds, 0.0), 0.0, 30.0);
    setProjectLengthForFades (getProjectLengthBeats());
}

void DawEngine::setProjectLengthForFades (double beats)
{
    transport.projectLengthBeats = std::max (finiteOr (beats, 0.0), 0.0);
}

float DawEngine::getTrackLevel (int slot) const noexcept
{
    return DawProjectModel::isSlot (slot) ? model.tracks[(size_t) slot].level.load() : 0.0f;
}

float DawEngine::getInputPeak (int input) const noexcept
{
    return input >= 0 && input < numMeteredInputs ? inputPeaks[(size_t) input].load() : 0.0f;
}

// --- Device start -----------------------------------------------------------------------------------

void DawEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();
    transport.deviceSampleRate = rate;
    transport.deviceBlockSize = blockSize;
    if (rate > 0.0)
        transport.sampleRate = rate;

    const int capacity = std::max (2 * blockSize, minRenderSamples);
    const juce::dsp::ProcessSpec fxSpec { rate, (juce::uint32) std::max (blockSize, minChainBlock), 2 };
    {
        // A block (live or offline) in progress holds the structure lock: buffers never change
        // under it, and they only grow, so a render in progress keeps every block size it had.
        const std::lock_guard<std::mutex> structure (model.structureLock);
        if (mixBuffer.getNumSamples() < capacity)
        {
            trackScratch.setSize (2, capacity, false, true);
            mixBuffer.setSize (2, capacity, false, true);
        }
        for (auto& track : model.tracks)
        {
            track.prepareToRender (rate, capacity);
            track.prepareFx (fxSpec, capacity);
        }
    }
    masterBus.prepareForDevice (fxSpec);
    tuner.prepare (rate);
}

// --- The callback -------------------------------------------------------------------------------------

void DawEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                  int numOutputs, int numSamples,
                                                  const juce::AudioIODeviceCallbackContext&)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    tuner.feed (inputs, numInputs, numSamples);
    ++transport.callbackCount;
    transport.inputChannelCount = numInputs;
    updateInputPeaks (inputs, numInputs, numSamples);
    recordTrackInputs (inputs, numInputs, numSamples);

    // Blocks longer than the buffers sized at device start are rendered in parts, never by
    // growing a buffer here.
    const int stretch = std::max (maxBlockSamples(), 1);
    for (int done = 0; done < numSamples; done += stretch)
        renderLiveStretch (inputs, numInputs, outputs, numOutputs, done, std::min (stretch, numSamples - done));

    const double rate = transport.sampleRate.load();
    if (rate > 0.0 && numSamples > 0)
    {
        const double elapsedMs = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks) * 1000.0;
        transport.cpuLoad = transport.cpuLoad.load() * 0.95 + 0.05 * (elapsedMs / (numSamples / rate * 1000.0));
    }
}

void DawEngine::updateInputPeaks (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    for (int i = 0; i < numMeteredInputs; ++i)
    {
        auto& peak = inputPeaks[(size_t) i];
        const float previous = peak.load();
        if (i < numInputs && inputs[i] != nullptr && numSamples > 0)
        {
            const float m = juce::FloatVectorOperations::findMaximum (inputs[i], numSamples);
            peak = m > previous ? m : previous * inputPeakDecay;
        }
        else
        {
            peak = previous > 0.001f ? previous * inputPeakDecay : 0.0f;
        }
    }
}

void DawEngine::renderLiveStretch (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                   int offset, int numSamples) noexcept
{
    const double rate = transport.sampleRate.load();
    const bool seekApplied = transport.seekPending.exchange (false);
    if (seekApplied)
    {
        const double target = transport.seekTargetBeats.load();
        const double bpmNow = transport.bpm.load();
        transport.positionBeats = target;
        transport.positionSamples = bpmNow > 0.0 ? (std::int64_t) (target * 60.0 / bpmNow * rate) : 0;
    }

    const bool playing = transport.transportState.load() == DawTransportState::playing;
    const double bpm = transport.bpm.load();
    const bool tempoValid = bpm > 0.0 && rate > 0.0;
    const double startBeat = transport.positionBeats.load();
    const double samplesPerBeat = tempoValid ? 60.0 / bpm * rate : 0.0;

    // Held notes end through MIDI inside each track's next rendered block; a track whose block
    // is skipped keeps the request until one reaches its synthesiser.
    if ((! playing && wasPlaying) || seekApplied)
        for (auto& track : model.tracks)
            if (track.active.load())
                track.requestAllNotesOff();

    DawBlockRequest request;
    request.inputs = inputs;
    request.numInputs = numInputs;
    request.outputs = outputs;
    request.numOutputs = numOutputs;
    request.offset = offset;
    request.numSamples = numSamples;
    request.startBeat = startBeat;
    request.bpm = bpm;
    request.sampleRate = rate;
    request.playing = playing;
    // A block the structure lock kept silent is recorded as the silence it played, so the
    // master recording stays in step with the output.
    if (! renderBlock (request))
        masterRecorder.writeSilence (numSamples);

    if (playing && numSamples > 0 && rate > 0.0)
    {
        transport.positionBeats = startBeat + numSamples / rate * bpm / 60.0;
        transport.positionSamples += numSamples;
        const double loopStart = transport.loopStartBeats.load();
        const double loopEnd = transport.loopEndBeats.load();
        // A region whose end is not after its start is no loop: it would jump back every block.
        if (transport.loopEnabled.load() && loopEnd > 0.0 && loopEnd > loopStart
            && transport.positionBeats.load() >= loopEnd)
            transport.seekBeats (loopStart);
    }
    wasPlaying = playing;

    if (playing && transport.metronomeEnabled.load() && tempoValid)
        metronome.render (outputs, numOutputs, offset, numSamples, startBeat, samplesPerBeat,
                          transport.timeSigNumerator.load(), transport.timeSigDenominator.load(), rate, seekApplied);
    else if (! playing)
        metronome.cut();
}

bool DawEngine::renderBlock (const DawBlockRequest& request) noexcept
{
    std::unique_lock<std::mutex> structure (model.structureLock, std::defer_lock);
    if (request.offline)
        structure.lock();
    else if (! structure.try_lock())
        return false;
    return renderBlockLocked (request);
}

bool DawEngine::renderBlockLocked (const DawBlockRequest& request) noexcept
{
    const int n = request.numSamples;
    if (n < 1 || n > maxBlockSamples())
        return false;

    const bool tempoValid = request.bpm > 0.0 && request.sampleRate > 0.0;
    const double secondsPerBeat = tempoValid ? 60.0 / request.bpm : 0.0;
    dawmix::TrackBlock block;
    block.timing = { n, request.startBeat, secondsPerBeat * request.sampleRate, secondsPerBeat, request.bpm };
    block.playing = request.playing;
    block.tempoValid = tempoValid;
    block.offline = request.offline;
    block.inputs = request.inputs;
    block.numInputs = request.numInputs;
    block.offset = request.offset;
    const double endBeat = tempoValid ? request.startBeat + n / block.timing.samplesPerBeat : request.startBeat;

    mixBuffer.clear (0, n);
    bool anySolo = false;
    for (auto& track : model.tracks)
        anySolo = anySolo || (track.active.load() && track.soloed.load());

    for (auto& track : model.tracks)
    {
        if (! track.active.load())
            continue;
        dawmix::renderTrack (track, trackScratch, block);

        // The meters show what the device plays, not an export.
        if (! request.offline)
        {
            const float m = trackScratch.hasBeenCleared()
                                ? 0.0f
                                : std::max (trackScratch.getMagnitude (0, 0, n), trackScratch.getMagnitude (1, 0, n));
            const float level = track.level.load();
            track.level = m > level ? m : level * meterDecay;
        }

        if (dawmix::isHeard (track, anySolo))
            dawmix::addToMix (track, trackScratch, mixBuffer, n);
    }

    if (request.offline)
    {
        // A render waits for a chain edit instead of leaving the block unprocessed.
        const std::lock_guard<std::mutex> masterLock (masterBus.lock);
        masterBus.chain.processLocked (mixBuffer, n);
    }
    else
    {
        masterBus.processFx (mixBuffer, n);
    }
    dawmix::applyMasterGain (masterBus, mixBuffer, n, secondsPerBeat, request.startBeat, endBeat, request.playing,
                             request.projectLengthBeats >= 0.0 ? request.projectLengthBeats : transport.projectLengthBeats.load());
    if (! request.offline)
        preview.mixInto (mixBuffer, n, request.sampleRate);
    dawmix::sanitise (mixBuffer, n);
    // The master recording takes the mix before the metronome, and only from the live device.
    if (! request.offline)
        masterRecorder.write (mixBuffer.getArrayOfReadPointers(), n);

    for (int ch = 0; ch < request.numOutputs; ++ch)
        if (auto* out = request.outputs[ch])
            juce::FloatVectorOperations::add (out + request.offset, mixBuffer.getReadPointer (std::min (ch, 1)), n);
    return true;
}
