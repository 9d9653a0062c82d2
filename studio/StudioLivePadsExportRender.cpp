// The live-pads render: plays the pad project's scene run once through the engine's own callback,
// offline and as fast as the processing goes, and hands the blocks to a sink (a WAV writer, an MP3
// encoder). The engine leaves the device meanwhile and gets every setting it changed back after.
// The callback knows it is rendering offline: it waits for its locks and the audio pads' readers
// wait for the disk, so a render never drops audio, however slow the disk or busy the page.
#include "sampler/QORSynthesiser.h"
#include "studio/StudioEngine.h"

#include <cmath>

namespace
{
constexpr double renderRateWithoutDevice = 48000.0;
constexpr int fallbackBlockSize = 512;
constexpr double tailSeconds = 2.0;
constexpr double minimumCapSeconds = 30.0;
constexpr double maximumCapSeconds = 1800.0;

/** Holds the last `length` rendered samples back, so the end of the render can fade out to
    silence: the sink hears everything `length` samples late, then the held samples faded. */
class FadeOutRing
{
public:
    FadeOutRing (int fadeLength, int blockSize) : length (juce::jmax (0, fadeLength)), ring (2, length), out (2, blockSize) {}

    /** Passes the block on (at once without a fade) or through the ring. */
    bool push (const juce::AudioBuffer<float>& block, int numSamples, const StudioEngine::LivePadsSink& sink)
    {
        if (length == 0)
            return sink (block, numSamples);

        int done = 0;
        while (done < numSamples)
        {
            if (filled < length)
            {
                const int k = juce::jmin (numSamples - done, length - filled);
                for (int ch = 0; ch < 2; ++ch)
                    ring.copyFrom (ch, writePosition, block, ch, done, k);
                filled += k;
                writePosition = filled % length;
                done += k;
                continue;
            }

            // Full: the oldest samples sit where the new ones go.
            const int k = juce::jmin (numSamples - done, length - writePosition);
            for (int ch = 0; ch < 2; ++ch)
            {
                out.copyFrom (ch, 0, ring, ch, writePosition, k);
                ring.copyFrom (ch, writePosition, block, ch, done, k);
            }
            if (! sink (out, k))
                return false;
            writePosition = (writePosition + k) % length;
            done += k;
        }
        return true;
    }

    /** Hands what the ring holds, oldest first, under a linear fade to silence. */
    bool drain (const StudioEngine::LivePadsSink& sink)
    {
        const int total = filled;
        const int oldest = filled < length ? 0 : writePosition;
        for (int i = 0; i < total;)
        {
            const int k = juce::jmin (out.getNumSamples(), total - i);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* source = ring.getReadPointer (ch);
                auto* dest = out.getWritePointer (ch);
                for (int j = 0; j < k; ++j)
                    dest[j] = source[(oldest + i + j) % length] * (1.0f - (float) (i + j) / (float) total);
            }
            if (! sink (out, k))
                return false;
            i += k;
        }
        filled = 0;
        return true;
    }

private:
    const int length;
    juce::AudioBuffer<float> ring;
    juce::AudioBuffer<float> out;
    int filled = 0;
    int writePosition = 0;
};
} // namespace

bool StudioEngine::renderLivePadsOffline (const LivePadsPrepare& prepare, const LivePadsSink& sink)
{
    const auto plan = claimLivePadsRender();
    return plan.has_value() && runClaimedLivePadsRender (*plan, prepare, sink);
}

std::optional<StudioEngine::LivePadsPlan> StudioEngine::claimLivePadsRender()
{
    const auto busy = juce::String::fromUTF8 ("EXPORT LP: gravação/export em curso.");
    if (masterRecording.load() || exportRunning.exchange (true))
    {
        setEngineLog (busy);
        return std::nullopt;
    }
    // A recording that started while this export claimed the engine wins.
    if (masterRecording.load())
    {
        dropLivePadsClaim();
        setEngineLog (busy);
        return std::nullopt;
    }

    // Each row lasts as long as its longest pad (loop × repeats); rows without notes take no time.
    double chainSeconds = 0.0;
    int firstScene = -1;
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        for (int row = 0; row < numScenes; ++row)
        {
            double longest = 0.0;
            for (int c = 0; c < numChannels; ++c)
                if (padSequence[(size_t) c][(size_t) row].getNumEvents() > 0)
                    longest = juce::jmax (longest, sequenceLength (c, row)
                                                       * juce::jmax (1, padRepeatCount[(size_t) c][(size_t) row].load()));
            if (longest > 0.0 && firstScene < 0)
                firstScene = row;
            chainSeconds += longest;
        }
    }
    if (firstScene < 0)
    {
        dropLivePadsClaim();
        setEngineLog ("EXPORT LP: projeto vazio (nenhum pad com notas).");
        return std::nullopt;
    }

    // Without a device the engine was never prepared: the render prepares it at its own rate.
    const auto format = getEffectFormat();
    LivePadsPlan plan;
    plan.rate = format.sampleRate > 0.0 && sampleRate > 0.0 ? sampleRate : renderRateWithoutDevice;
    const int deviceBlock = (int) format.maximumBlockSize;
    plan.blockSize = deviceBlock >= 64 && deviceBlock <= 4096 ? deviceBlock : fallbackBlockSize;
    plan.firstScene = firstScene;

    const double bpm = globalBpm.load();
    const double tempo = bpm > 0.0 && std::isfinite (bpm) ? bpm : 120.0;
    const double capSeconds = juce::jlimit (minimumCapSeconds, maximumCapSeconds, chainSeconds * (120.0 / tempo) * 1.5 + 20.0);
    plan.maxSamples = (juce::int64) (plan.rate * capSeconds);

    const double fadeOut = masterBus.fadeOutSeconds.load();
    plan.fadeSamples = masterBusEnabled.load() && fadeOut > 0.0 ? (int) (plan.rate * fadeOut) : 0;
    return plan;
}

void StudioEngine::resetEffectTails()
{
    const std::lock_guard<std::mutex> guard (fxLock);
    for (auto& chain : inputChains)
        chain.resetLocked();
    for (auto& chain : synthChains)
        chain.resetLocked();
    for (auto& channel : padFx)
        for (auto& slot : channel)
            if (slot != nullptr)
                slot->chain.resetLocked();
}

void StudioEngine::dropLivePadsClaim()
{
    bool routingWaits = false;
    {
        const std::lock_guard<std::mutex> guard (deviceChangeLock);
        exportRunning = false;
        routingWaits = deferredRouting.has_value();
    }
    if (routingWaits)
        deferredRoutingCall.post();
}

void StudioEngine::setPadReadersWaiting (bool wait)
{
    for (auto& channel : padAudio)
        for (auto& player : channel)
            player.setWaitForData (wait);
}

bool StudioEngine::runClaimedLivePadsRender (const LivePadsPlan& plan, const LivePadsPrepare& prepare, const LivePadsSink& sink)
{
    if (! prepare (plan.rate, plan.maxSamples))
    {
        dropLivePadsClaim();
        return false;
    }

    // --- Take the engine over: from here on this thread is the only caller of the callback.
    exportProgress = 0.0f;
    bool attached = false;
    {
        // A device change in progress finishes first; later ones wait for the export's end.
        const std::lock_guard<std::mutex> guard (deviceChangeLock);
        attached = deviceHost.hasOpenDevice();
        if (attached)
            deviceHost.manager.removeAudioCallback (this);
    }
    const auto previousFormat = getEffectFormat();
    const double previousRate = sampleRate;
    const double previousReportedRate = reportedSampleRate.load();
    const int previousReportedBlock = reportedBlockSize.load();

    const bool metronome = metronomeEnabled.exchange (false);
    const bool projectLoop = projectLoopEnabled.exchange (false);
    const bool loopMode = loopPadsMode.exchange (false);
    std::array<bool, numScenes> loopFlags {};
    for (size_t s = 0; s < loopFlags.size(); ++s)
        loopFlags[s] = loopPadFlags[s].exchange (false);

    // The render's own format (the chains must accept its blocks, which may be larger than the
    // device's) and a fixed starting state, so a project renders the same way every time.
    prepareForFormat (plan.rate, plan.blockSize, renderWork);
    resetEffectTails();
    for (auto& synth : channelSynths)
        synth.restartChoices (0);
    setPadReadersWaiting (true);
    offlineRender = true;

    // Whatever rang live is cut at once, so the file starts with the project and not with the
    // release tails of what was playing.
    stopAllChannels();
    playAllChannels();
    releaseEveryChannel (false);
    if (plan.firstScene != 0)
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        currentScene = plan.firstScene;
        startAllChannelsAtScene (plan.firstScene);
    }
    masterBus.resetChain();

    juce::int64 rendered = 0;
    bool capped = false;
    const bool ok = renderLivePadsBlocks (plan, sink, rendered, capped);

    // --- Give the engine back, whatever the outcome.
    masterBus.resetChain();
    stopAllChannels();
    offlineRender = false;
    setPadReadersWaiting (false);
    for (size_t s = 0; s < loopFlags.size(); ++s)
        loopPadFlags[s] = loopFlags[s];
    loopPadsMode = loopMode;
    projectLoopEnabled = projectLoop;
    metronomeEnabled = metronome;

    if (attached)
    {
        const std::lock_guard<std::mutex> guard (deviceChangeLock);
        deviceHost.manager.addAudioCallback (this); // prepares the engine for the device again
    }
    else if (previousFormat.sampleRate > 0.0)
    {
        prepareForFormat (previousRate, (int) previousFormat.maximumBlockSize, deviceWork);
    }
    else
    {
        // Still no device: keep the render's preparation, but report no device figures.
        reportedSampleRate = previousReportedRate;
        reportedBlockSize = previousReportedBlock;
    }

    if (ok)
    {
        setEngineLog (juce::String::fromUTF8 ("✅ Export Live Pads: ") + juce::String ((double) rendered / plan.rate, 1) + " s");
        if (capped)
            appendEngineLog (juce::String::fromUTF8 ("\n⚠️ Export Live Pads: limite de ")
                             + juce::String ((double) plan.maxSamples / plan.rate, 1)
                             + juce::String::fromUTF8 (" s atingido; o fim do projeto ficou de fora."));
    }
    else
    {
        setEngineLog (juce::String::fromUTF8 ("❌ Export Live Pads interrompido."));
    }
    exportProgress = ok ? 1.0f : 0.0f;
    dropLivePadsClaim();
    return ok;
}

bool StudioEngine::renderLivePadsBlocks (const LivePadsPlan& plan, const LivePadsSink& sink, juce::int64& rendered, bool& capped)
{
    const int blockSize = plan.blockSize;
    const auto tailLength = (juce::int64) (tailSeconds * plan.rate);
    juce::AudioBuffer<float> block (2, blockSize);
    FadeOutRing ring (plan.fadeSamples, blockSize);

    juce::int64 tailLeft = -1; // -1: the end has not been reached yet
    juce::int64 idleSamples = 0;
    for (;;)
    {
        block.clear();
        audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2, blockSize, {});
        if (! ring.push (block, blockSize, sink))
            return false;

        rendered += blockSize;
        exportProgress = (float) juce::jmin (0.99, (double) rendered / (double) plan.maxSamples);

        if (tailLeft >= 0)
        {
            tailLeft -= blockSize;
            if (tailLeft <= 0)
                break;
        }
        else
        {
            idleSamples = anyPadPlaying() ? 0 : idleSamples + blockSize;
            // The run ended after its last scene, or stopped, or nothing has played for a second.
            if (projectFinished.load() || ! sceneRunning.load() || idleSamples > (juce::int64) plan.rate)
            {
                // A fade-out ends the file by itself: no tail after it.
                if (plan.fadeSamples > 0)
                    break;
                tailLeft = tailLength;
            }
        }

        if (rendered >= plan.maxSamples)
        {
            capped = tailLeft < 0;
            break;
        }
    }
    return ring.drain (sink);
}
