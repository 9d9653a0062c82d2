// The studio engine's pad grid: 16 channels × 128 pads, each a MIDI loop or an audio file, with
// its play state, repeat and fade settings, its audio player and its optional effect chain.
// Sequences are swapped under renderLock; play flags and settings are atomics the message thread
// writes and the audio thread reads; positions and event indices are the audio thread's. Effect
// slots are created and deleted by the message thread under fxLock.
#pragma once

#include "audio/EffectChainSlot.h"
#include "studio/LivePadAudioPlayer.h"
#include "studio/state/StudioDimensions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace studio
{
/** A pad's effect chain (ringing its tail after the pad stops) with its work buffer. */
struct PadFxSlot
{
    explicit PadFxSlot (EffectChainFamily& family);
    EffectChainSlot chain;
    juce::AudioBuffer<float> buffer;
};

struct PadState
{
    PadGrid<juce::MidiMessageSequence> padSequence;
    PadGrid<std::atomic<bool>> padPlaying {};
    PadGrid<std::atomic<bool>> padQueued {};
    PadGrid<double> padPosition {};
    PadGrid<int> padEventIndex {};
    PadGrid<std::atomic<int>> padRepeatCount {};
    PadGrid<std::atomic<float>> padRepeatFraction {};
    PadGrid<std::atomic<int>> padRepeatsDone {};
    PadGrid<std::atomic<double>> padLoopLength {};
    PadGrid<std::atomic<float>> padVolume {};
    PadGrid<std::atomic<float>> padFadeIn {};
    PadGrid<std::atomic<float>> padFadeOut {};
    PadGrid<std::atomic<int>> padFadeMode {};
    PadGrid<std::atomic<int>> padOctave {};
    PadGrid<std::atomic<int>> padSemitone {};
    PadGrid<std::atomic<double>> padAudioSeconds {};

    PadGrid<LivePadAudioPlayer> padAudio;
    /** Created on a pad's first effect, deleted when its chain empties; changed only under fxLock. */
    PadGrid<std::unique_ptr<PadFxSlot>> padFx;

    /** Pad-loop loads running on their own threads; the engine waits for 0 before it goes. */
    std::atomic<int> padLoopLoadsRunning { 0 };
};
} // namespace studio
