// The studio callback's mix: renders the 16 channels with their pads' fades into the stereo mix,
// runs the master bus and its fade-in, monitors the audio inputs, writes the device outputs and
// feeds the master recording.
#include "studio/StudioEngine.h"

#include <cmath>

namespace
{
constexpr float mixHeadroom = 0.8f;
// Scales each monitored input together with the channel volume of the same index, before the input
// is added to the device outputs.
constexpr float inputMonitorGain = 0.75f;
// Per-callback decay of an input meter when no louder peak arrives: a level of 0.5 reads 0.475 on
// the next cycle, and a level at or below 0.001 drops straight to zero.
constexpr float meterFall = 0.95f;

/** Fade gain of a pad at a given progress through its loop (or its whole run). */
float fadeGain (double progress, float fadeIn, float fadeOut) noexcept
{
    // Progress runs from 0 to 1, and the fade-in test comes first where the two windows overlap.
    // For example, fadeIn 0.25 at progress 0.1 gives k 0.4 and a gain of 0.16, and fadeOut 0.2 at
    // progress 0.9 gives k 0.5 and a gain of 0.25. Zero fade lengths leave k at 1.
    double k = 1.0;
    if (fadeIn > 0.0f && progress < fadeIn)
        k = progress / fadeIn;
    else if (fadeOut > 0.0f && progress > 1.0 - fadeOut)
        k = (1.0 - progress) / fadeOut;
    k = juce::jlimit (0.0, 1.0, k);
    // Squaring gives a quadratic curve that stays low longer than a linear one; the clamp above
    // stops progress past the ends from giving negative or over-unity gains.
    return (float) (k * k);
}

/** A sampler's lock, taken at once or not at all on the device thread, waited for by an offline
    render (which must not drop a block). */
struct VoiceLock
{
    // With wait true, enter() blocks and the lock is always held; otherwise tryEnter decides. The
    // destructor releases only what was entered.
    VoiceLock (const juce::CriticalSection& l, bool wait) : lock (l), held (wait ? (l.enter(), true) : l.tryEnter()) {}
    ~VoiceLock()
    {
        if (held)
            lock.exit();
    }
    const juce::CriticalSection& lock;
    const bool held;
    JUCE_DECLARE_NON_COPYABLE (VoiceLock)
};
} // namespace

// For each channel, decides whether it sounds, feeds its MIDI to the sampler under the voice lock
// (or stores the MIDI when the lock is busy), then adds pads, synth chain and channel gain into
// the mix buffer.
void StudioEngine::renderChannels (const BlockTiming& timing) noexcept
{
    const int n = timing.numSamples;
    auto& channelBuffer = blockWork->channel;
    auto& mixBuffer = blockWork->mix;
    // avoidReallocating is set so that a block no larger than an earlier one does not allocate on
    // the audio thread.
    channelBuffer.setSize (2, n, false, false, true);

    // Live notes join the block here, after the sequencer and the scene steps have had their
    // say, so a scene start that empties a channel's buffer cannot swallow a key played meanwhile.
    takeLiveNotes();

    for (int c = 0; c < numChannels; ++c)
    {
        bool audioPadPlaying = false;
        // Stops at the first playing pad that has audio loaded.
        for (int p = 0; p < numPads && ! audioPadPlaying; ++p)
            audioPadPlaying = padPlaying[(size_t) c][(size_t) p].load() && padHasLoadedAudio (c, p);

        auto& synth = channelSynths[(size_t) c];
        auto& midi = channelMidi[(size_t) c];
        // A channel renders only with a playing audio pad, at least one pad effect or a sampler
        // holding sounds. Otherwise its buffer is neither cleared nor mixed.
        const bool renders = audioPadPlaying || padFxCount[(size_t) c].load() >= 1 || synth.getNumSounds() > 0;
        if (renders)
            channelBuffer.clear();

        {
            // An offline render waits for the lock, so no block is deferred. On the device thread
            // a busy lock sends this block's events to the deferred store, to be replayed by the
            // next block that gets the lock.
            const VoiceLock voices (synth.getSynthLock(), offlineRender.load());
            if (! voices.held)
            {
                deferChannelMidi (c);
            }
            else
            {
                // Earlier deferred events and pending releases go in before this block's MIDI, so
                // events keep their order.
                playDeferredMidi (c);
                applyPendingNoteRelease (c);
                if (renders)
                    synth.renderNextBlock (channelBuffer, midi, 0, n);
                else
                    // Without sounds nothing is heard, but controllers and bends still take effect.
                    for (const auto metadata : midi)
                        synth.handleMessageNow (metadata.getMessage());
            }
        }

        if (! renders)
            continue;

        renderChannelPads (c, channelBuffer, n);
        processSynthChain (c, channelBuffer, n);

        const float gain = channelGain (c);
        // A MIDI-file channel is mixed even when muted, and channelGain gives it unity gain.
        if (! channelMute[(size_t) c].load() || midiFileChannel[(size_t) c].load())
            for (int ch = 0; ch < 2; ++ch)
                mixBuffer.addFrom (ch, 0, channelBuffer, ch, 0, n, gain);
    }
}

// Channel volume times the fade of the lowest-index playing pad. A MIDI-file channel always
// returns 1.
float StudioEngine::channelGain (int channel) const noexcept
{
    const auto c = (size_t) channel;
    if (midiFileChannel[c].load())
        return 1.0f;

    float gain = channelVolume[c].load();
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto p = (size_t) pad;
        if (! padPlaying[c][p].load())
            continue;

        const float fadeIn = padFadeIn[c][p].load();
        const float fadeOut = padFadeOut[c][p].load();
        const double loop = playedLoopLength (channel, pad);
        if ((fadeIn > 0.0f || fadeOut > 0.0f) && loop > 1.0e-6)
        {
            double progress = juce::jlimit (0.0, 1.0, padPosition[c][p] / loop);
            // Fade mode 1 spreads the fade over all repeats: with a repeat count of 4, one repeat
            // done and 0.5 through the current loop, progress is 1.5 / 4 = 0.375. jmax keeps a
            // zero count from dividing by zero.
            if (padFadeMode[c][p].load() == 1)
                progress = juce::jlimit (0.0, 1.0, (padRepeatsDone[c][p].load() + progress)
                                                       / juce::jmax (padRepeatCount[c][p].load(), 1));
            gain *= fadeGain (progress, fadeIn, fadeOut);
        }
        // Only the first playing pad is consulted, even when it has no fades.
        break;
    }
    return gain;
}

bool StudioEngine::padHasLoadedAudio (int channel, int pad) const noexcept
{
    return padAudio[(size_t) channel][(size_t) pad].loaded.load();
}

void StudioEngine::restartPadAudio (int channel, int pad) noexcept
{
    padAudio[(size_t) channel][(size_t) pad].restart();
}

bool StudioEngine::padAudioIsLoopMode (int channel, int pad) const noexcept
{
    // Mode 0 is loop mode.
    return padAudio[(size_t) channel][(size_t) pad].mode.load() == 0;
}

float StudioEngine::padAudioProgress (int channel, int pad) const noexcept
{
    const auto& player = padAudio[(size_t) channel][(size_t) pad];
    if (! player.playing.load() || player.fileSampleRate.load() <= 0.0)
        return 0.0f;

    auto region = player.forwardRegion();
    // Reversed playback runs through the mirrored region: with 1000 samples in total, a forward
    // region 100..400 becomes 600..900, and position is measured inside that.
    if (player.reverseActive)
    {
        const auto total = player.totalSamples.load();
        region = { total - region.end, total - region.start };
    }
    const auto length = region.end - region.start;
    if (length <= 0)
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, (double) (player.position - region.start) / (double) length);
}

void StudioEngine::applyMasterBus (const BlockTiming& timing) noexcept
{
    const int n = timing.numSamples;
    const double sr = timing.sampleRate;
    const bool fadeActive = sceneRunning.load() && ! projectPaused.load();
    auto& mixBuffer = blockWork->mix;

    if (masterBusEnabled.load())
    {
        // Offline renders wait on the bus mutex and run the chain directly, so that no rendered
        // block skips the effects.
        if (offlineRender.load())
        {
            const std::lock_guard<std::mutex> guard (masterBus.lock);
            masterBus.chain.processLocked (mixBuffer, n);
        }
        else
        {
            masterBus.processFx (mixBuffer, n);
        }

        const float target = masterBus.gain.load();
        const double fadeIn = masterBus.fadeInSeconds.load();
        double startGain = 1.0, endGain = 1.0;
        // The scene fade-in runs only while a scene plays unpaused. For example, at 48000 Hz with
        // a 2 s fade, 48000 samples played and a 480-sample block, the ramp goes from 0.5 to
        // 0.505.
        if (fadeActive && sr > 0.0 && fadeIn > 0.0)
        {
            const double elapsed = (double) masterPlayedSamples.load() / sr;
            startGain = juce::jlimit (0.0, 1.0, elapsed / fadeIn);
            endGain = juce::jlimit (0.0, 1.0, (elapsed + n / sr) / fadeIn);
        }

        // A negative previousGain means no earlier block, so the ramp starts at the target.
        // previousGain stores the target without the fade factor, so gain changes glide across one
        // block.
        const float from = (masterBus.previousGain < 0.0f ? target : masterBus.previousGain) * (float) startGain;
        const float to = target * (float) endGain;
        masterBus.previousGain = target;
        // When both ends are unity, the buffer is left as it is.
        if (std::abs (from - 1.0f) >= 1.0e-6f || std::abs (to - 1.0f) >= 1.0e-6f)
            for (int ch = 0; ch < 2; ++ch)
                mixBuffer.applyGainRamp (ch, 0, n, from, to);
    }

    // The counter advances only while the fade is active, so a pause holds the fade where it is.
    // It advances even when the master bus is off.
    if (fadeActive)
        masterPlayedSamples.fetch_add (n);
}

void StudioEngine::monitorInputs (const float* const* inputs, int numInputChannels, float* const* outputs,
                                  int numOutputChannels, int numSamples) noexcept
{
    // Returns before counting audioCycles when monitoring is not armed or passthrough is off.
    if (! inputMonitorArmed || ! inputPassthrough.load())
        return;

    for (int i = 0; i < numInputs; ++i)
    {
        auto& level = inputLevel[(size_t) i];
        const float old = level.load();
        if (i >= numInputChannels || inputs[i] == nullptr)
        {
            level = old > 0.001f ? meterFall * old : 0.0f;
            continue;
        }

        // The meter follows the largest signed value, as the page's meters expect.
        const float peak = juce::FloatVectorOperations::findMaximum (inputs[i], numSamples);
        level = peak > old ? peak : meterFall * old;
        // The channel mute of the same index silences monitoring, but the meter above is still
        // updated.
        if (channelMute[(size_t) i].load())
            continue;

        auto& inputBuffer = blockWork->input;
        inputBuffer.setSize (2, numSamples, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            inputBuffer.copyFrom (ch, 0, inputs[i], numSamples, inputGain[(size_t) i].load());

        // The tuner wants the input as played, so its input skips the chain.
        if (! (tunerActive.load() && tunerInputChannel.load() == i))
            processInputChain (i, inputBuffer, numSamples);

        inputBuffer.applyGain (0, numSamples, channelVolume[(size_t) i].load() * inputMonitorGain);
        // Outputs past the second take the right side through jmin, and a mono device receives
        // only the left.
        for (int k = 0; k < numOutputChannels; ++k)
            if (outputs[k] != nullptr)
                juce::FloatVectorOperations::add (outputs[k], inputBuffer.getReadPointer (juce::jmin (k, 1)),
                                                  numSamples);
    }
    audioCycles.fetch_add (1);
}

// Adds the mix onto the first two outputs on top of any monitored input, then soft-clips every
// output channel with tanh, so 2.0 comes out near 0.96.
void StudioEngine::writeOutputs (float* const* outputs, int numOutputChannels, int numSamples) noexcept
{
    for (int k = 0; k < numOutputChannels; ++k)
    {
        if (outputs[k] == nullptr)
            continue;
        if (k < 2)
            juce::FloatVectorOperations::add (outputs[k], blockWork->mix.getReadPointer (k), numSamples);
        for (int i = 0; i < numSamples; ++i)
            outputs[k][i] = std::tanh (outputs[k][i]);
    }
}

void StudioEngine::writeMasterRecording (float* const* outputs, int numOutputChannels, int numSamples) noexcept
{
    // Records the device output buffers as they stand when called: mono devices record left on
    // both sides.
    if (! masterRecording.load() || numOutputChannels < 1 || outputs[0] == nullptr)
        return;

    const float* left = outputs[0];
    const float* right = numOutputChannels >= 2 && outputs[1] != nullptr ? outputs[1] : outputs[0];
    const float* const channels[2] { left, right };

    // The writer may be being replaced or completed: this block is then not recorded.
    const std::unique_lock<std::mutex> guard (masterWriterLock, std::try_to_lock);
    // try_to_lock keeps the device thread from waiting on the writer.
    if (guard.owns_lock() && masterWriter != nullptr)
        masterWriter->write (channels, numSamples);
}
