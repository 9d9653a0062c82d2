#include "support/SignalAnalysis.h"

#include <cmath>
#include <complex>
#include <juce_dsp/juce_dsp.h>

namespace testsupport
{
double rms (const float* data, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    return std::sqrt (sum / numSamples);
}

float peak (const float* data, int numSamples)
{
    float p = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        p = std::max (p, std::abs (data[i]));
    return p;
}

double dominantFrequencyHz (const float* data, int numSamples, double sampleRate)
{
    int order = 1;
    while ((1 << (order + 1)) <= numSamples && order < 20)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1));
        buffer[(size_t) i] = (float) (data[i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (buffer.data());
    int best = 1;
    for (int i = 2; i < size / 2; ++i)
        if (buffer[(size_t) i] > buffer[(size_t) best])
            best = i;
    double offset = 0.0;
    if (best > 1 && best < size / 2 - 1)
    {
        const double a = buffer[(size_t) best - 1], b = buffer[(size_t) best], c = buffer[(size_t) best + 1];
        const double denom = a - 2.0 * b + c;
        if (std::abs (denom) > 1.0e-12)
            offset = 0.5 * (a - c) / denom;
    }
    return (best + offset) * sampleRate / size;
}

double toneAmplitude (const float* data, int numSamples, double hz, double sampleRate)
{
    double s = 0.0, c = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * i / sampleRate;
        s += data[i] * std::sin (phase);
        c += data[i] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / std::max (1, numSamples);
}

double zeroCrossingFrequencyHz (const float* data, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < numSamples; ++i)
    {
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            const double frac = data[i - 1] / (double) (data[i - 1] - data[i]);
            const double pos = (i - 1) + frac;
            if (first < 0.0)
                first = pos;
            last = pos;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

int firstOnset (const float* data, int numSamples, float threshold)
{
    for (int i = 0; i < numSamples; ++i)
        if (std::abs (data[i]) > threshold)
            return i;
    return -1;
}

std::vector<int> onsets (const float* data, int numSamples, float threshold, int minGap)
{
    std::vector<int> result;
    int quietRun = minGap;
    for (int i = 0; i < numSamples; ++i)
    {
        if (std::abs (data[i]) > threshold)
        {
            if (quietRun >= minGap)
                result.push_back (i);
            quietRun = 0;
        }
        else
        {
            ++quietRun;
        }
    }
    return result;
}

bool isSilent (const float* data, int numSamples, float threshold)
{
    return peak (data, numSamples) <= threshold;
}
} // namespace testsupport
