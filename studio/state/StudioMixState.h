// The end of the studio engine's signal path: the metronome (settings are atomics the message
// thread writes; the click generator belongs to the audio thread) and the master bus with the
// count of samples it has played.
#pragma once

#include "audio/QorMasterBus.h"

#include <atomic>
#include <cstdint>

namespace studio
{
struct MixState
{
    std::atomic<bool> metronomeEnabled { false };
    std::atomic<int> metronomeBeatsPerBar { 4 };
    std::atomic<float> metronomeSubdivision { 1.0f };
    std::atomic<float> metronomeGain { 0.5f };
    std::atomic<int> metroBeat { -1 };
    std::atomic<bool> metronomeResetRequest { false };

    /** The click generator; owned by the audio thread. */
    struct ClickState
    {
        double beatPhase = 0.0;
        int beatIndex = 0;
        int samplesLeft = 0;
        int samplesTotal = 1;
        double phase = 0.0;
        double frequency = 880.0;
    };
    ClickState click;

    QorMasterBus masterBus;
    std::atomic<bool> masterBusEnabled { false };
    std::atomic<std::int64_t> masterPlayedSamples { 0 };
};
} // namespace studio
