// The timeline's metronome click: a 30 ms decaying sine, 1760 Hz on the first beat of a bar and
// 880 Hz on the others, started on every signature beat the block crosses (the very first beat
// included). Audio thread only.
#pragma once

struct DawMetronome
{
    static constexpr double clickSeconds = 0.03;
    static constexpr double barHz = 1760.0, beatHz = 880.0;
    static constexpr float level = 0.8f;

    /** Adds the clicks of a block starting at startBeat into every present output channel,
        clamping each result to -1..1. A seek in this block starts a click at its first sample. */
    void render (float* const* outputs, int numOutputs, int offset, int numSamples, double startBeat,
                 double samplesPerBeat, int numerator, int denominator, double sampleRate, bool seekApplied) noexcept;
    /** Silences a running click at once. */
    void cut() noexcept { remaining = 0; }

    int remaining = 0;
    int clickLength = 0;
    double frequency = 0.0;
    double phase = 0.0;
};
