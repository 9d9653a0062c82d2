// A voice's SFZ filter: one-pole, or one to three state-variable stages (2, 4 or 6 poles), low,
// high, band pass or band reject, on one or two channels. The cutoff may change at control rate;
// the state-variable form stays stable and quiet while it moves.
#pragma once
#include "sampler/SFZSynthesis.h"

class SFZVoiceFilter
{
public:
    /** Chooses the response and clears the state. The resonance is shared out over the stages so
        that the whole filter peaks by about that much above its flat (Butterworth) response. */
    void prepare (SFZFilterType type, float resonanceDb) noexcept;

    void reset() noexcept;

    /** Moves the cutoff (clamped to 10 Hz .. 0.45 x the rate). */
    void setCutoff (float hz, double sampleRate) noexcept;

    /** Filters one channel in place; channels 0 and 1 keep their own state. */
    void process (float* x, int count, int channel) noexcept;

private:
    enum class Mode { low, high, band, notch };
    static constexpr int maxStages = 3;
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    template <Mode mode>
    void runStage (float* x, int count, State& st) const noexcept;
    template <Mode mode>
    float output (float ic1, float ic2, float next1, float next2, float in) const noexcept;
    template <Mode mode>
    void runOnePole (float* x, int count, State& st) const noexcept;

    Mode mode = Mode::low;
    int stages = 1;
    float k = 1.4142135f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, onePole = 0.0f;
    float c11 = 1.0f, c12 = 0.0f, c21 = 0.0f, c22 = 1.0f, d1 = 0.0f, d2 = 0.0f; // one sample on
    float p11 = 1.0f, p12 = 0.0f, p21 = 0.0f, p22 = 1.0f, q1 = 0.0f, q2 = 0.0f;  // two samples on
    State state[2 * maxStages] {};
};
