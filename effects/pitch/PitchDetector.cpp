// Detector configuration, input conditioning and the amortised YIN analysis.
#include "effects/pitch/PitchDetector.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>

// Transposed direct form II biquad with a0 normalised to 1. z1 and z2 carry the state from one
// sample to the next.
float PitchDetector::Biquad::process (float x) noexcept
{
    const auto y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

PitchDetector::PitchDetector()
{
    // Configures for 48 kHz so the detector works even when prepare is never called.
    prepare (48000.0);
}

void PitchDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Rounds to the factor nearest 16 kHz. 48000 gives 3, an analysis rate of 16000. 44100 gives
    // 3, an analysis rate of 14700. 22050 gives 1, so no decimation.
    decimation = std::max ((int) std::floor (sampleRate / 16000.0 + 0.5), 1);
    analysisRate = sampleRate / decimation;

    // The DC blocker's pole places its corner near 15 Hz. At 48 kHz, 1 - 2π·15/48000 ≈ 0.99804.
    // The clamp keeps the pole usable at extreme rates.
    dcCoefficient = (float) juce::jlimit (0.9, 0.9999, 1.0 - juce::MathConstants<double>::twoPi * 15.0 / sampleRate);

    // Without decimation these sections are neither configured nor run.
    if (decimation > 1)
    {
        // The low-pass corner sits at 0.3 of the analysis rate, 4800 Hz at 48 kHz. The two Q
        // values together make a fourth-order Butterworth response.
        const auto w = juce::MathConstants<double>::twoPi * 0.3 * analysisRate / sampleRate;
        const auto cw = std::cos (w);
        const double qs[] = { 0.5411961, 1.3065630 };
        Biquad* sections[] = { &section1, &section2 };
        for (int s = 0; s < 2; ++s)
        {
            const auto alpha = std::sin (w) / (2.0 * qs[s]);
            auto& b = *sections[s];
            // These are the usual biquad low-pass coefficients, each divided by a0 = 1 + alpha.
            b.b0 = b.b2 = (float) ((1.0 - cw) / 2.0 / (1.0 + alpha));
            b.b1 = (float) ((1.0 - cw) / (1.0 + alpha));
            b.a1 = (float) (-2.0 * cw / (1.0 + alpha));
            b.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        }
    }

    // The shortest period searched corresponds to 1500 Hz; at 16 kHz that is lag 10.
    smallestLag = std::max ((int) std::floor (analysisRate / 1500.0), 2);
    // The longest period corresponds to 27.5 Hz, so 16000/27.5 rounds up to 582. It stays at least
    // 16 above smallestLag and at most 1024.
    largestLag = juce::jlimit (smallestLag + 16, maxLag, (int) std::ceil (analysisRate / 27.5));
    // Because the window equals largestLag and the frame is 2·largestLag + 2 long, the earliest
    // sample computeLag reaches is index 2.
    window = largestLag;
    // A hop of 10 ms, 160 samples at 16 kHz, and never fewer than 32.
    analysisHop = std::max ((int) std::round (0.01 * analysisRate), 32);
    frameLength = 2 * largestLag + 2;
    // The lag work is spread so that all lags finish within about half a hop. With 582 lags and a
    // hop of 160, that is 8.275 per sample, so a pass takes about 70 samples.
    lagBudgetPerSample = (float) largestLag / (0.5f * (float) analysisHop) + 1.0f;

    clearState();
}

void PitchDetector::clearState() noexcept
{
    ring.fill (0.0f);
    ringWrite = ringFill = samplesSinceAnalysis = 0;
    decimationPhase = 0;
    dcPreviousInput = dcPreviousOutput = 0.0f;
    section1.z1 = section1.z2 = section2.z1 = section2.z2 = 0.0f;
    analysing = false;
    nextLag = 0;
    runningSum = carriedBudget = 0.0f;
    lastAccepted = pendingFrequency = smoothed = 0.0f;
    pendingCount = 0;
    frequency = confidence = 0.0f;
}

void PitchDetector::processStrided (const float* samples, int count) noexcept
{
    // exchange both reads and clears the flag, so a request from another thread is honoured once,
    // on the feeding thread.
    if (resetRequested.exchange (false))
        clearState();

    for (int i = 0; i < count; ++i)
    {
        // A non-finite sample would stay in the blocker's and filters' memories for good.
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        // One-pole DC blocker: y = R·y_prev + x - x_prev.
        auto y = dcCoefficient * dcPreviousOutput + x - dcPreviousInput;
        // Flushing tiny values keeps the decaying recursion out of denormal numbers.
        if (std::abs (y) < 1.0e-15f)
            y = 0.0f;
        dcPreviousInput = x;
        dcPreviousOutput = y;

        if (decimation > 1)
        {
            // Every input sample goes through the low-pass, but only every decimation-th filtered
            // value is kept; at 48 kHz that is one in three.
            const auto filtered = section2.process (section1.process (y));
            if (++decimationPhase < decimation)
                continue;
            decimationPhase = 0;
            pushAnalysisSample (filtered);
        }
        else
        {
            pushAnalysisSample (y);
        }
    }
}

void PitchDetector::pushAnalysisSample (float value) noexcept
{
    // The ring keeps the newest 4096 analysis samples, which is more than the largest possible
    // frame of 2·1024 + 2.
    ring[(size_t) ringWrite] = value;
    ringWrite = (ringWrite + 1) % ringSize;
    ringFill = std::min (ringFill + 1, ringSize);
    ++samplesSinceAnalysis;

    // The sample that completes an analysis cannot start the next one; starting is only tried
    // while the detector is idle.
    if (! analysing)
    {
        startAnalysisIfDue();
        return;
    }

    // The fractional budget is carried over, so 8.275 gives 8, 8, 8 and then 9 lags on successive
    // samples.
    carriedBudget += lagBudgetPerSample;
    const auto lags = (int) carriedBudget;
    carriedBudget -= (float) lags;

    // Lags are computed in ascending order because runningSum accumulates across them.
    for (int n = 0; n < lags && nextLag <= largestLag; ++n)
        computeLag (nextLag++);

    if (nextLag > largestLag)
        finishAnalysis();
}

void PitchDetector::startAnalysisIfDue() noexcept
{
    // samplesSinceAnalysis keeps counting during a pass, so the hop is measured from one start to
    // the next.
    if (ringFill < frameLength || samplesSinceAnalysis < analysisHop)
        return;

    samplesSinceAnalysis = 0;
    // Copies the newest frameLength samples, oldest first; adding ringSize keeps the index
    // non-negative.
    for (int i = 0; i < frameLength; ++i)
        frame[(size_t) i] = ring[(size_t) ((ringWrite - frameLength + i + ringSize) % ringSize)];

    double energy = 0.0;
    for (int j = frameLength - window; j < frameLength; ++j)
        energy += (double) frame[(size_t) j] * frame[(size_t) j];

    // The mean energy of the window is compared with 1e-5, an RMS of about 0.0032 (-50 dBFS).
    // Quieter input reports no pitch and starts no pass.
    if (energy / window < 1.0e-5)
    {
        noPitch();
        return;
    }

    // The normalised difference is 1 at lag 0. Starting at lag 1 with a zero sum lets runningSum
    // be the cumulative sum up to each lag.
    normalised[0] = 1.0f;
    difference[0] = 0.0f;
    nextLag = 1;
    runningSum = 0.0f;
    carriedBudget = 0.0f;
    analysing = true;
}

void PitchDetector::computeLag (int lag) noexcept
{
    float d = 0.0f;
    // Sums squared differences between the last window samples and the samples lag earlier.
    for (int j = frameLength - window; j < frameLength; ++j)
    {
        const auto delta = frame[(size_t) j] - frame[(size_t) (j - lag)];
        d += delta * delta;
    }
    difference[(size_t) lag] = d;
    runningSum += d;
    // Normalised difference = d·lag / (sum of d over lags 1..lag). When that sum is near zero the
    // value is 1, so the lag is never picked.
    normalised[(size_t) lag] = runningSum <= 1.0e-9f ? 1.0f : d * (float) lag / runningSum;
}

int PitchDetector::pickLag() const noexcept
{
    const auto& n = normalised;
    auto descend = [&n, this] (int t)
    {
        // Follows the dip downhill from a threshold crossing to its local minimum.
        while (t + 1 <= largestLag && n[(size_t) (t + 1)] < n[(size_t) t])
            ++t;
        return t;
    };

    // The first lag below 0.12 wins, which favours the shortest clear period over its multiples.
    for (int t = smallestLag; t <= largestLag; ++t)
        if (n[(size_t) t] < 0.12f)
            return descend (t);

    // Otherwise the first local minimum below 0.22 is taken. t starts at 2 or higher, so t - 1 is
    // at least 1.
    for (int t = std::max (smallestLag, 2); t < largestLag; ++t)
        if (n[(size_t) t] < 0.22f && n[(size_t) t] <= n[(size_t) (t - 1)] && n[(size_t) t] <= n[(size_t) (t + 1)])
            return descend (t);

    // The last resort is the global minimum, which finishAnalysis rejects if it is above 0.38.
    int best = smallestLag;
    for (int t = smallestLag + 1; t <= largestLag; ++t)
        if (n[(size_t) t] < n[(size_t) best])
            best = t;
    return best;
}

void PitchDetector::finishAnalysis() noexcept
{
    // Cleared first, so the next pushed sample can start a new pass whatever happens below.
    analysing = false;

    // The search starts at the smallest lag, where a tone above the range still matches at two or
    // three of its periods; a clear period below the smallest lag marks such a tone.
    for (int lag = 2; lag < smallestLag; ++lag)
        if (normalised[(size_t) lag] < 0.12f)
        {
            noPitch();
            return;
        }

    auto t = pickLag();
    // Edge lags are rejected, which keeps t - 1 and t + 1 inside the computed range for
    // interpolation; dips above 0.38 are too weak to trust.
    if (t <= smallestLag || t >= largestLag || normalised[(size_t) t] > 0.38f)
    {
        noPitch();
        return;
    }

    // A weaker match may be an octave low. If the dip near t/2 is within 15% of it and below 0.2,
    // the shorter lag wins. For example, t = 200 at 0.1 against lag 100 at 0.11 picks 100.
    if (normalised[(size_t) t] > 0.08f)
    {
        const auto half = t / 2;
        if (half > smallestLag)
        {
            auto candidate = half;
            if (half - 1 > smallestLag && normalised[(size_t) (half - 1)] < normalised[(size_t) candidate])
                candidate = half - 1;
            if (half + 1 < largestLag && normalised[(size_t) (half + 1)] < normalised[(size_t) candidate])
                candidate = half + 1;
            if (normalised[(size_t) candidate] <= 1.15f * normalised[(size_t) t] && normalised[(size_t) candidate] < 0.2f)
                t = candidate;
        }
    }

    // A parabola through three difference values refines the lag. With before 4, at 1 and after 2,
    // the offset is (2 - 4) / (2·(2 - 2 - 4)) = 0.25.
    const auto before = (double) difference[(size_t) (t - 1)];
    const auto at = (double) difference[(size_t) t];
    const auto after = (double) difference[(size_t) (t + 1)];
    const auto denominator = 2.0 * (2.0 * at - after - before);
    const auto offset = std::abs (denominator) <= 1.0e-12 ? 0.0 : juce::jlimit (-1.0, 1.0, (after - before) / denominator);

    // With t = 100 and offset 0.25 at 16 kHz, the frequency is 16000/100.25 ≈ 159.6 Hz.
    const auto newFrequency = (float) (analysisRate / (t + offset));
    if (newFrequency < 26.675f || newFrequency > 1500.0f)
    {
        noPitch();
        return;
    }
    // Confidence is 1 minus the normalised dip, so a dip of 0.05 gives 0.95.
    publish (newFrequency, juce::jlimit (0.0f, 1.0f, 1.0f - normalised[(size_t) t]));
}

void PitchDetector::publish (float newFrequency, float newConfidence) noexcept
{
    // A jump beyond ×1.5 or below ×0.66 with confidence under 0.92 is held back. The first such
    // reading becomes pending, and a second within ±6% of it is published. Until then the outputs
    // keep their old values.
    if (lastAccepted > 0.0f && newConfidence < 0.92f
        && (newFrequency > 1.5f * lastAccepted || newFrequency < 0.66f * lastAccepted))
    {
        const auto ratio = pendingFrequency > 0.0f ? newFrequency / pendingFrequency : 0.0f;
        if (pendingFrequency > 0.0f && ratio >= 0.94f && ratio <= 1.06f)
        {
            if (++pendingCount < 2)
                return;
        }
        else
        {
            pendingFrequency = newFrequency;
            pendingCount = 1;
            return;
        }
    }

    pendingFrequency = 0.0f;
    pendingCount = 0;
    lastAccepted = newFrequency;

    // Within ±9% the output moves 45% of the way to the new reading, so 100 Hz then 104 Hz gives
    // 101.8 Hz. Larger changes replace it outright.
    if (smoothed > 0.0f)
    {
        const auto ratio = newFrequency / smoothed;
        if (ratio >= 0.91f && ratio <= 1.09f)
            newFrequency = smoothed + 0.45f * (newFrequency - smoothed);
    }
    smoothed = newFrequency;
    frequency = newFrequency;
    confidence = newConfidence;
}

void PitchDetector::noPitch() noexcept
{
    // All history is forgotten as well, so the next pitch is published without the jump guard or
    // smoothing.
    lastAccepted = pendingFrequency = smoothed = 0.0f;
    pendingCount = 0;
    frequency = confidence = 0.0f;
}
