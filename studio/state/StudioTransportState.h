// The studio engine's transport: tempo, the bar clock, scenes and the run of the project, and the
// live-pads export's progress. Written by the message thread (commands) and the audio thread
// (which advances the bar and the scenes); every field either side reads is an atomic, except the
// join and loop masters, which the audio thread alone uses.
#pragma once

#include "studio/state/StudioDimensions.h"

#include <atomic>
#include <cstdint>

namespace studio
{
struct TransportState
{
    std::atomic<double> globalBpm { 120.0 };
    std::atomic<float> midiVolume { 1.0f };
    std::atomic<float> exportProgress { 0.0f };
    std::atomic<bool> exportRunning { false };
    std::atomic<bool> projectLoopEnabled { true };
    std::atomic<bool> projectFinished { false };
    std::atomic<bool> sceneRunning { false };
    std::atomic<bool> projectPaused { false };
    std::atomic<int> currentScene { 0 };
    std::atomic<int> sceneScanLimit { 16 };
    std::atomic<bool> loopPadsMode { false };
    std::array<std::atomic<bool>, numScenes> loopPadFlags {};
    /** Written by the message thread (transport resets) and advanced by the audio thread. */
    std::atomic<double> barPhase { 0.0 };
    std::atomic<int> barBeats { 4 };

    /** The pad whose repeats end a looped scene; audio thread (or under renderLock). */
    struct LoopMaster
    {
        int channel = -1;
        int pad = -1;
        std::int64_t repeats = -1;
    };
    LoopMaster loopMaster;

    /** Join master of free play, found at the start of a block that has joins waiting; audio thread. */
    struct JoinMaster
    {
        bool armed = false;
        int channel = -1;
        int pad = -1;
        int repeats = 0;
    };
    JoinMaster joinMaster;
};
} // namespace studio
