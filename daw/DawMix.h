// The steps of one timeline block that the live callback and an offline render share: a track's
// part of the block into its own buffer, that buffer's place in the mix, the master gain with its
// fades, and the clean-up of the mix before it leaves.
#pragma once
#include "daw/DawTrack.h"
#include "audio/QorMasterBus.h"

namespace dawmix
{
/** What a track's block needs besides the track. */
struct TrackBlock
{
    DawClipAudio::BlockTiming timing;
    bool playing = false;     ///< the transport runs
    bool tempoValid = false;  ///< bpm and rate are positive
    /** Offline render: waits for every lock and for file data instead of skipping. */
    bool offline = false;
    /** Device inputs an audio track may monitor (none for a render), read from `offset`. */
    const float* const* inputs = nullptr;
    int numInputs = 0;
    int offset = 0;
};

/** Renders the track's part of the block into buffer (2 channels, at least timing.numSamples
    long), which it clears first: an audio track's clips and monitored input, or a MIDI track's
    synthesiser and clip chains, then the insert chain. */
void renderTrack (DawTrack& track, juce::AudioBuffer<float>& buffer, const TrackBlock& block) noexcept;

/** False when the track's mute, or a solo on another track, keeps it out of the mix. */
bool isHeard (const DawTrack& track, bool anySolo) noexcept;

/** Adds the first numSamples of the track's buffer into the mix with its volume and pan. */
void addToMix (const DawTrack& track, const juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& mix,
               int numSamples) noexcept;

/** Applies the bus's volume (sliding from the last block's) and, while playing, the master fades
    at this block's place in a project of projectLengthBeats. */
void applyMasterGain (QorMasterBus& bus, juce::AudioBuffer<float>& mix, int numSamples, double secondsPerBeat,
                      double startBeat, double endBeat, bool playing, double projectLengthBeats) noexcept;

/** Every non-finite sample of both channels becomes 0, then every sample is limited to -1..1. */
void sanitise (juce::AudioBuffer<float>& mix, int numSamples) noexcept;
} // namespace dawmix
