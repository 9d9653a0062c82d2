// The timeline's tuner: a pitch detector fed from one device input by the audio callback while
// the page has the tuner on, and the frequency it last found.
#pragma once
#include "effects/pitch/PitchDetector.h"

#include <atomic>

class DawTuner
{
public:
    /** Device start, before the callback runs: the detector works at the device rate. */
    void prepare (double sampleRate);

    /** Any thread. Turning it on starts from a clean detector, so a stale note never shows. */
    void setActive (bool shouldBeActive, int inputChannel);

    /** The frequency found on the input, in Hz; 0 while the tuner is off or hears no pitch. */
    double getFrequency() const noexcept;

    bool isActive() const noexcept { return active.load(); }
    int getInputChannel() const noexcept { return input.load(); }

    /** Audio thread: hands the tuned input's block to the detector when the tuner is on and the
        input exists. */
    void feed (const float* const* inputs, int numInputs, int numSamples) noexcept;

private:
    PitchDetector detector;
    std::atomic<bool> active { false };
    std::atomic<int> input { 0 };
};
