// Coefficient formulas of the effects' second-order filters.
#include "effects/FilterDesign.h"

#include <cmath>

namespace effects::filters
{
namespace
{
// The constant is shared by the shelf, peak and bilinear designs below.
constexpr double pi = juce::MathConstants<double>::pi;

// Returns the square root of the linear gain, which is 10^(dB/40). +6 dB gives about 1.41 and 0 dB
// gives 1. The floor matters only below -300 dB.
double shelfAmplitude (double gainDb) noexcept
{
    // A vanishing linear gain would make sqrt(A) and the coefficients degenerate.
    return std::sqrt (std::max (std::pow (10.0, gainDb / 20.0), 1.0e-15));
}
} // namespace

// Example: at 44.1 kHz, a 30 kHz request becomes 19845 Hz and a 2 Hz request becomes 10 Hz.
double limitCutoff (double cutoffHz, double sampleRate) noexcept
{
    return juce::jlimit (10.0, 0.45 * sampleRate, cutoffHz);
}

// The six arguments (b0, b1, b2, a0, a1, a2) make the set second order. With b0 = a0 = 1 and the
// rest 0, it passes the signal unchanged until a design overwrites it.
Coefficients::Ptr makeBiquad()
{
    return new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
}

void setBiquad (Coefficients& c, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // The raw array holds five values, b0 b1 b2 a1 a2, already divided by a0; a0 itself is not
    // stored.
    auto* raw = c.getRawCoefficients();
    const auto inv = 1.0 / a0;
    raw[0] = (float) (b0 * inv);
    raw[1] = (float) (b1 * inv);
    raw[2] = (float) (b2 * inv);
    raw[3] = (float) (a1 * inv);
    raw[4] = (float) (a2 * inv);
}

void bilinearLowPass (Coefficients& c, double cutoffHz, double sampleRate, double r) noexcept
{
    // k = 1/tan(pi fc/fs). With fc a quarter of the rate, k = 1, and with r about 1.414 this gives
    // b0 = 0.293, b1 = 0.586, a1 = 0 and a2 = 0.172. b0 already folds in the normalisation, so a0
    // is passed as 1.
    const auto k = 1.0 / std::tan (pi * limitCutoff (cutoffHz, sampleRate) / sampleRate);
    const auto b0 = 1.0 / (1.0 + r * k + k * k);
    setBiquad (c, b0, 2.0 * b0, b0, 1.0, 2.0 * b0 * (1.0 - k * k), b0 * (1.0 - r * k + k * k));
}

void bilinearHighPass (Coefficients& c, double cutoffHz, double sampleRate, double r) noexcept
{
    // This uses tan directly rather than its inverse; g does the normalising, so a0 is again 1.
    const auto f = std::tan (pi * limitCutoff (cutoffHz, sampleRate) / sampleRate);
    const auto g = 1.0 / (1.0 + r * f + f * f);
    setBiquad (c, g, -2.0 * g, g, 1.0, 2.0 * g * (f * f - 1.0), g * (1.0 - r * f + f * f));
}

void lowShelf (Coefficients& c, double f0, double sampleRate, double gainDb) noexcept
{
    const auto A = shelfAmplitude (gainDb);
    const auto w = 2.0 * pi * f0 / sampleRate;
    const auto cw = std::cos (w);
    const auto h = std::sin (w) * std::sqrt (A) / 0.707;
    setBiquad (c,
               A * ((A + 1) - (A - 1) * cw + h),
               2 * A * ((A - 1) - (A + 1) * cw),
               A * ((A + 1) - (A - 1) * cw - h),
               (A + 1) + (A - 1) * cw + h,
               -2 * ((A - 1) + (A + 1) * cw),
               (A + 1) + (A - 1) * cw - h);
}

void peak (Coefficients& c, double f0, double sampleRate, double gainDb) noexcept
{
    const auto A = shelfAmplitude (gainDb);
    const auto w = 2.0 * pi * f0 / sampleRate;
    const auto cw = std::cos (w);
    // The divisor 1.414 is 2 x 0.707, so alpha = sin(w)/(2Q) with the Q of 0.707 that the shelves
    // use too.
    const auto alpha = std::sin (w) / 1.414;
    setBiquad (c, 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}

void highShelf (Coefficients& c, double f0, double sampleRate, double gainDb) noexcept
{
    const auto A = shelfAmplitude (gainDb);
    const auto w = 2.0 * pi * f0 / sampleRate;
    const auto cw = std::cos (w);
    const auto h = std::sin (w) * std::sqrt (A) / 0.707;
    setBiquad (c,
               A * ((A + 1) + (A - 1) * cw + h),
               -2 * A * ((A - 1) + (A + 1) * cw),
               A * ((A + 1) + (A - 1) * cw - h),
               (A + 1) - (A - 1) * cw + h,
               2 * ((A - 1) - (A + 1) * cw),
               (A + 1) - (A - 1) * cw - h);
}
} // namespace effects::filters
