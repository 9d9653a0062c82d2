// Launch state the studio engine shares between its callback, its pad commands and the note
// recorder: the pad each channel joins at the next downbeat, and where the bar clock stands.
#pragma once

#include <array>
#include <atomic>

/** Per studio channel: the pad that starts at the next scene or loop downbeat, -1 for none. */
extern std::array<std::atomic<int>, 16> gSceneJoinPad;

/** Position in the current bar of the launch clock, in seconds; written by the callback. */
extern std::atomic<double> gTransportPhaseSec;
