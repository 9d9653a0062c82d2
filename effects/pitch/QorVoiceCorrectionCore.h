// Automatic pitch correction: detects the sung pitch on the first channel, chooses the target
// note of the key and glides each channel's pitch shifter towards it.
#pragma once

#include "effects/pitch/PitchDetector.h"
#include "effects/pitch/QorPitchShifter.h"

#include <juce_dsp/juce_dsp.h>
#include <array>
#include <atomic>

class QorVoiceCorrectionCore
{
public:
    static constexpr int maxChannels = 4;
    static constexpr int sliceLength = 64;
    static constexpr int ringLength = 2048;  // holds the shifter latency plus a slice

    QorVoiceCorrectionCore();

    void prepare (double sampleRate);
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;
    /** Clears the correction state, the dry rings and the shifters; the detector restarts. */
    void clear() noexcept;

    std::atomic<float> speed { 0.2f };
    std::atomic<float> humanize { 0.0f };
    std::atomic<int> key { 0 };
    std::atomic<float> amount { 1.0f };

    /** Current correction in semitones (for tests and meters on the audio thread). */
    float getCurrentCorrection() const noexcept { return currentCorrection; }

private:
    void updateTarget (double blockSeconds) noexcept;
    void processSlice (const juce::dsp::AudioBlock<float>& block, std::size_t start, int n, float mix) noexcept;

    PitchDetector detector;
    double sampleRate = 0.0;
    float currentCorrection = 0.0f, targetCorrection = 0.0f;
    float heldSeconds = 0.0f, unvoicedSeconds = 0.0f;
    int targetNote = -1;
    bool voiced = false;
    std::array<QorPitchShifter, maxChannels> shifters;
    std::array<std::array<float, ringLength>, maxChannels> dryRings {};
    std::array<std::array<float, sliceLength>, maxChannels> mixScratch {};
    int ringPosition = 0;
    int dryDelay = QorPitchShifter::latency;

public:
    std::atomic<bool> prepared { false };
};
