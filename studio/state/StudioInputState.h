// The studio engine's four audio inputs: their chains, gains and levels, monitoring, and the tuner
// that listens to one of them. Settings are atomics written by the message thread; levels and the
// tuner's figures are written by the audio thread and read by the message thread.
#pragma once

#include "audio/EffectChainSlot.h"
#include "effects/pitch/PitchDetector.h"
#include "studio/state/StudioDimensions.h"

#include <atomic>

namespace studio
{
struct InputState
{
    explicit InputState (EffectChainFamily& chains) : inputChains (makeChainSlots<numInputs> (chains)) {}

    InputArray<EffectChainSlot> inputChains;
    InputArray<std::atomic<float>> inputGain {};
    InputArray<std::atomic<float>> inputLevel {};
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<bool> inputMonitorArmed { false };
    std::atomic<bool> inputPassthrough { false };
    std::atomic<int> activeInputChannel { 0 };

    PitchDetector pitchDetector;
    std::atomic<bool> tunerActive { false };
    std::atomic<int> tunerInputChannel { 0 };
};
} // namespace studio
