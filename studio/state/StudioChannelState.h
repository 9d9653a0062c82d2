// The studio engine's 16 instrument channels: sampler, mix settings, the MIDI each block delivers
// and the channel's effect chain. Sounds are swapped under renderLock by the loaders; the audio
// thread renders a channel only when it wins the try-lock. Mix settings are atomics stored already
// clamped; channelMidi and pendingNoteRelease are the audio thread's.
#pragma once

#include "audio/EffectChainSlot.h"
#include "sampler/QORSynthesiser.h"
#include "studio/state/StudioDimensions.h"

#include <atomic>

namespace studio
{
struct ChannelState
{
    explicit ChannelState (EffectChainFamily& chains) : synthChains (makeChainSlots<numChannels> (chains)) {}

    ChannelArray<QORSynthesiser> channelSynths;
    ChannelArray<std::atomic<bool>> channelMute {};
    ChannelArray<std::atomic<float>> channelVolume {};
    ChannelArray<std::atomic<bool>> midiFileChannel {};
    ChannelArray<juce::MidiBuffer> channelMidi;
    ChannelArray<EffectChainSlot> synthChains;
    /** How many of the channel's pads have a chain; changed under fxLock. */
    ChannelArray<std::atomic<int>> padFxCount {};
    /** A release the callback applies before the channel's next render: 1 with tail-off, 2 cut. */
    ChannelArray<std::atomic<int>> pendingNoteRelease {};
};
} // namespace studio
