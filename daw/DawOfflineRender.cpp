// The offline render of the whole project: the live block processing run on the calling thread
// from a settled state (silent voices, forgotten clip positions, clear effect tails, seeded chance),
// waiting for every lock and file read, and handing each finished block to a sink.
#include "daw/DawEngine.h"

#include "sampler/QORSynthesiser.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

constexpr int renderBlockSamples = 1024;
constexpr double tailSeconds = 2.0;
constexpr double fallbackRate = 48000.0;
/** Any fixed value: every render draws the same sequence of random strikes. */
constexpr std::uint64_t renderRandomSeed = 0x5eed0f7a11c0ffeeull;
} // namespace

void DawEngine::settleForRender (double sampleRate)
{
    // Without a device the voices never learnt a rate; a render must not play at a wrong pitch.
    if (transport.deviceSampleRate.load() <= 0.0)
        for (auto& track : model.tracks)
            track.prepareToRender (sampleRate, maxBlockSamples());

    for (auto& track : model.tracks)
    {
        if (! track.active.load())
            continue;
        // Cut without release tails, and clear the table of sounding clip notes through the
        // first block, so nothing played before reaches the render or the render the live play.
        track.synth.allNotesOff (0, false);
        track.requestAllNotesOff();
        const std::lock_guard<std::mutex> clips (track.clipLock);
        for (auto& clip : track.audioClips)
            clip->stopPlayback();
    }
    resetAllEffectTails();
}

bool DawEngine::renderProjectOffline (const RenderPrepare& prepare, const RenderSink& sink)
{
    const double deviceRate = transport.deviceSampleRate.load(), engineRate = transport.sampleRate.load();
    const double rate = deviceRate > 0.0 ? deviceRate : (engineRate > 0.0 ? engineRate : fallbackRate);
    const double bpm = transport.bpm.load();
    if (! (bpm > 0.0))
    {
        model.setLoadLog (utf8 ("EXPORT ERRO: BPM inválido."));
        return false;
    }
    const double lengthBeats = getProjectLengthBeats();
    if (! (lengthBeats > 0.0))
    {
        model.setLoadLog (utf8 ("EXPORT ERRO: projeto vazio (sem clips)."));
        return false;
    }

    const double samplesPerBeat = rate * 60.0 / bpm;
    // Without a master fade-out the last notes and effect tails ring out for two seconds.
    const auto tail = masterBus.fadeOutSeconds.load() > 0.0f ? juce::int64 (0) : (juce::int64) std::llround (tailSeconds * rate);
    const auto total = (juce::int64) std::ceil (samplesPerBeat * lengthBeats) + tail;
    if (! prepare (rate, total))
        return false;

    juce::AudioBuffer<float> block (2, renderBlockSamples);
    DawBlockRequest request;
    request.numOutputs = 2;
    request.bpm = bpm;
    request.sampleRate = rate;
    request.playing = true;
    request.offline = true;
    request.projectLengthBeats = lengthBeats;

    // Held for the whole render: the live callback renders no track meanwhile, so the voices,
    // clip positions and effect tails belong to the render alone.
    const std::lock_guard<std::mutex> structure (model.structureLock);
    settleForRender (rate);
    for (auto& counter : QORSynthesiser::globalRRCounter)
        counter.store (0, std::memory_order_relaxed);
    qorsynth::seedRandomStrike (renderRandomSeed);

    bool ok = true;
    for (juce::int64 done = 0; ok && done < total;)
    {
        const int n = (int) std::min<juce::int64> (renderBlockSamples, total - done);
        block.clear();
        // Taken again each block: it marks the buffer as written, so the next clear clears it.
        request.outputs = block.getArrayOfWritePointers();
        request.numSamples = n;
        request.startBeat = (double) done / samplesPerBeat;
        if (exportCancelled.load())
        {
            model.setLoadLog (utf8 ("EXPORT ERRO: exportação cancelada."));
            ok = false;
            break;
        }
        ok = renderBlockLocked (request) && sink (block, n);
        done += n;
    }

    settleForRender (rate);
    // Live play draws from a fresh time-based seed again.
    qorsynth::seedRandomStrike (0);
    return ok;
}
