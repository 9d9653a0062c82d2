/*
 * Measures rendered audio with plain time-domain loops and Hann-windowed juce::dsp FFTs. Each
 * FFT-based measurement looks only at the largest power-of-two span at the start of the data,
 * capped at 2^20 samples. fundamentalFrequencyHz chains two stages: periodByDifference finds a
 * rough period, then powerSpectrum is searched near the first four harmonics of that estimate to
 * refine it. No function keeps state between calls.
 */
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
    // Picks the largest power of two not above numSamples, and at least 2. For 1000 samples this
    // gives order 9 and a 512-point FFT.
    while ((1 << (order + 1)) <= numSamples && order < 20)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    // The in-place frequency-only transform needs twice the FFT size in floats, and the upper half
    // starts at zero.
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
    // A parabola through the peak and its neighbours refines the bin. Magnitudes 1, 2 and 1.5 give
    // an offset of 0.5·(−0.5)/(−1.5) ≈ 0.17, so at 48 kHz with 512 points, bin 10.17 reads as
    // about 953 Hz.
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
    // For a sine of amplitude A at exactly hz over whole periods, the correlation magnitude is
    // about A·N/2, so scaling by 2/N gives back A.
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
            // Linear interpolation of the crossing: samples −0.2 then 0.6 put it a quarter of a
            // sample after i − 1.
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
    // Counts whole periods between the first and last crossing. 11 crossings 1000 samples apart at
    // 48 kHz give 10 · 48000 / 1000 = 480 Hz.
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
    // Starting at minGap lets a loud first sample count. With minGap 3, loud samples at 0 and 4
    // with three quiet ones between give onsets at 0 and 4.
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
namespace
{
/** Power spectrum (size / 2 bins) of the first power-of-two span of data, Hann-windowed. */
std::vector<float> powerSpectrum (const float* data, int numSamples, int& size)
{
    int order = 1;
    while ((1 << (order + 1)) <= numSamples && order < 20)
        ++order;
    size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
        buffer[(size_t) i] = (float) (data[i] * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1))));
    fft.performFrequencyOnlyForwardTransform (buffer.data());
    // Magnitudes above Nyquist are dropped and the rest are squared into power.
    buffer.resize ((size_t) size / 2);
    for (auto& b : buffer)
        b *= b;
    return buffer;
}

/** The lag in [minLag, maxLag] where the cumulative-mean-normalised difference first dips below
    0.15 (or is smallest), with parabolic refinement. */
double periodByDifference (const float* data, int numSamples, int minLag, int maxLag)
{
    const int window = numSamples - maxLag;
    // The difference sums run over numSamples − maxLag samples, and at least maxLag of them are
    // required, so numSamples must be at least 2·maxLag.
    if (window < maxLag)
        return 0.0;
    // Lags run to maxLag + 1 so the parabolic step can read the right-hand neighbour of a best lag
    // at maxLag.
    std::vector<double> d ((size_t) maxLag + 2, 0.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
        for (int i = 0; i < window; ++i)
        {
            const double diff = (double) data[i] - data[i + lag];
            d[(size_t) lag] += diff * diff;
        }
    std::vector<double> normalised (d.size(), 1.0);
    double running = 0.0;
    for (size_t lag = 1; lag < d.size(); ++lag)
    {
        running += d[lag];
        // Each difference is divided by the mean of all differences up to that lag, which keeps
        // small lags from winning just because they differ little.
        normalised[lag] = running > 0.0 ? d[lag] * (double) lag / running : 1.0;
    }
    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (normalised[(size_t) lag] < 0.15)
        {
            // After the first dip below 0.15, this walks downhill to the bottom of that dip
            // instead of taking its edge.
            while (lag + 1 <= maxLag && normalised[(size_t) lag + 1] < normalised[(size_t) lag])
                ++lag;
            best = lag;
            break;
        }
    if (best < 0)
    {
        best = minLag;
        for (int lag = minLag; lag <= maxLag; ++lag)
            if (normalised[(size_t) lag] < normalised[(size_t) best])
                best = lag;
    }
    const double a = normalised[(size_t) best - 1], b = normalised[(size_t) best], c = normalised[(size_t) best + 1];
    const double denom = a - 2.0 * b + c;
    return best + (std::abs (denom) > 1.0e-12 ? 0.5 * (a - c) / denom : 0.0);
}
} // namespace

double fundamentalFrequencyHz (const float* data, int numSamples, double sampleRate, double minHz, double maxHz)
{
    // At 48 kHz with minHz 50 and maxHz 2000, the lags span 24 to 961 samples, so at least 1922
    // samples are needed.
    const int minLag = juce::jmax (2, (int) (sampleRate / maxHz));
    const int maxLag = (int) (sampleRate / minHz) + 1;
    const double period = periodByDifference (data, numSamples, minLag, maxLag);
    if (period <= 0.0)
        return 0.0;
    const double rough = sampleRate / period;

    // The period gives the fundamental to a fraction of a per cent; the spectral peak of a clear
    // harmonic, divided by its number, gives it to a fraction of a cent.
    int size = 0;
    const auto power = powerSpectrum (data, numSamples, size);
    const double binHz = sampleRate / size;
    double bestPower = 0.0, refined = rough;
    for (int harmonic = 1; harmonic <= 4; ++harmonic)
    {
        const double centre = rough * harmonic / binHz;
        // Each harmonic is searched within ±1.5 % of where the rough estimate puts it. For 440 Hz
        // with 11.72 Hz bins, harmonic 2 lands near bin 75.1 and is searched from 73 to 77.
        const int lo = juce::jmax (1, (int) (centre * 0.985)), hi = juce::jmin ((int) power.size() - 2, (int) (centre * 1.015) + 1);
        for (int bin = lo; bin <= hi; ++bin)
        {
            // Only local maxima louder than every peak accepted so far qualify. bestPower is
            // shared across all four harmonics, so the strongest one sets the result, and if none
            // qualifies the rough value stands.
            if (power[(size_t) bin] <= bestPower || power[(size_t) bin] < power[(size_t) bin - 1] || power[(size_t) bin] < power[(size_t) bin + 1])
                continue;
            bestPower = power[(size_t) bin];
            // The fit is done on log power, with a tiny offset so that an empty bin does not give
            // log(0).
            const double a = std::log (power[(size_t) bin - 1] + 1.0e-30), b = std::log (power[(size_t) bin] + 1.0e-30),
                         c = std::log (power[(size_t) bin + 1] + 1.0e-30);
            const double denom = a - 2.0 * b + c;
            const double offset = std::abs (denom) > 1.0e-12 ? 0.5 * (a - c) / denom : 0.0;
            refined = (bin + offset) * binHz / harmonic;
        }
    }
    return refined;
}

double bandEnergyFraction (const float* data, int numSamples, double sampleRate, double loHz, double hiHz)
{
    int size = 0;
    const auto power = powerSpectrum (data, numSamples, size);
    double inBand = 0.0, total = 0.0;
    // Bin 0 is left out of both sums, so a DC offset adds nothing to either.
    for (size_t bin = 1; bin < power.size(); ++bin)
    {
        const double hz = bin * sampleRate / size;
        total += power[bin];
        if (hz >= loHz && hz <= hiHz)
            inBand += power[bin];
    }
    return total > 0.0 ? inBand / total : 0.0;
}
} // namespace testsupport
