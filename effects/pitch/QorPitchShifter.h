// Phase-vocoder pitch shifter for one channel: 1024-point frames, hop 256. A sample comes out
// one full frame (1024 samples) after it went in: the newest 768 samples of a frame are still
// waiting for the overlapping frames that complete them.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <array>

class QorPitchShifter
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hop = fftSize / 4;
    /** Where new samples enter the input FIFO (the frame minus one hop). */
    static constexpr int fifoOffset = fftSize - hop;
    /** Delay of the output against the input, in samples. */
    static constexpr int latency = fftSize;
    /** Frames overlapping each output sample. */
    static constexpr int overlap = fftSize / hop;
    static constexpr int bins = fftSize / 2 + 1;

    QorPitchShifter();

    /** Shifts count samples in place by the current ratio (delayed by the latency). */
    void process (float* samples, int count) noexcept;
    /** Clears every buffer and phase accumulator. */
    void clear() noexcept;

    double sampleRate = 48000.0;
    float pitchRatio = 1.0f;
    /** When set, a ratio of exactly 1 still runs (and delays) instead of passing through. */
    bool alwaysProcess = false;

private:
    void processFrame() noexcept;

    juce::dsp::FFT fft { fftOrder };
    int writePosition = fifoOffset;
    std::array<float, fftSize> window {};
    float outputScale = 0.5f;
    std::array<float, fftSize> inputFifo {}, outputFifo {};
    std::array<float, 2 * fftSize> work {};
    std::array<float, bins> lastPhase {}, phaseSum {};
    std::array<float, 2 * fftSize> outputAccumulator {};
    std::array<float, fftSize> analysisFrequency {}, analysisMagnitude {};
    std::array<float, fftSize> synthesisFrequency {}, synthesisMagnitude {};
};
