// Split-band sibilance reducer: a Linkwitz-Riley crossover, a fast envelope on the high band and
// a gain on that band; its settings are atomics the page may change while audio runs.
#pragma once

#include <juce_dsp/juce_dsp.h>
#include <atomic>

class QorDeEsserCore
{
public:
    QorDeEsserCore();

    void prepare (double sampleRate, int numChannels);
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;
    void reset() noexcept;

    std::atomic<float> frequency { 6000.0f };  // Hz
    std::atomic<float> threshold { -30.0f };   // dB
    std::atomic<float> range { 12.0f };        // dB
    std::atomic<bool> listen { false };

private:
    static constexpr int maxChannels = 4;

    juce::dsp::LinkwitzRileyFilter<float> crossover;
    double sampleRate = 0.0;
    int preparedChannels = 0;
    float appliedCutoff = -1.0f;
    float envelope = 0.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
};
