// The studio engine's 16 instrument channels: sampler, mix settings, the MIDI each block delivers
// and the channel's effect chain. Sounds are swapped under renderLock by the loaders; the audio
// thread renders a channel only when it wins the try-lock. Mix settings are atomics stored already
// clamped. Only the audio thread touches the voices: notes, controllers and bends of the MIDI and
// message threads wait in liveNotes until the callback puts them into channelMidi; the releases
// other threads ask for wait in pendingNoteRelease. When a channel's sampler cannot be locked, the
// block's events and releases move, in order, into deferredMidi and are played first in the next
// block that renders the channel.
#pragma once

#include "audio/EffectChainSlot.h"
#include "sampler/QORSynthesiser.h"
#include "studio/LiveNoteQueue.h"
#include "studio/state/StudioDimensions.h"

#include <atomic>

namespace studio
{
/** A channel's block events kept for the next block while its sampler was busy. */
struct DeferredMidiEvent
{
    enum Kind : juce::uint8 { message, releaseWithTailOff, releaseAtOnce };
    Kind kind = message;
    juce::uint8 size = 0;
    juce::uint8 bytes[3] {};
};

struct DeferredMidi
{
    static constexpr int capacity = 512;
    std::array<DeferredMidiEvent, capacity> events {};
    int count = 0;
};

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

    LiveNoteQueue liveNotes;
    /** Owned by the audio thread; others touch it only while they hold renderLock. */
    ChannelArray<DeferredMidi> deferredMidi {};
};
} // namespace studio
