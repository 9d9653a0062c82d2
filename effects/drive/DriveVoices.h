// The three single-filter drive voicings: waveshaper, parameter mappings and defaults of
// Overdrive (soft clip), Distortion (hard clip) and Fuzz (asymmetric, DC-blocked).
#pragma once

#include <algorithm>
#include <cmath>

namespace effects::drive
{
struct Overdrive
{
    static constexpr const char* typeName = "Overdrive";
    static constexpr const char* driveParameter = "drive";
    static constexpr float defaultDrive = 2.0f, defaultLevel = 0.8f, defaultToneHz = 3000.0f;
    static constexpr double inverseQ = 1.4144272;
    static constexpr bool blocksDc = false;

    // Soft clip: tanh keeps the output inside (-1, 1) with no sharp corner.
    static float shape (float x) noexcept { return std::tanh (x); }
    // Maps 0..1 to a gain of 1..20; 0.5 gives 10.5.
    static float drive (float v) noexcept { return 1.0f + 19.0f * v; }
    static float toneHz (float v) noexcept { return 500.0f + 6500.0f * v; }
    static float level (float v) noexcept { return v; }
};

struct Distortion
{
    static constexpr const char* typeName = "Distortion";
    static constexpr const char* driveParameter = "drive";
    static constexpr float defaultDrive = 10.0f, defaultLevel = 0.5f, defaultToneHz = 4000.0f;
    static constexpr double inverseQ = 2.0;
    static constexpr bool blocksDc = false;

    // Hard clip: the 1.5 pre-gain makes the output reach +-1 once |x| >= 2/3.
    static float shape (float x) noexcept { return std::clamp (1.5f * x, -1.0f, 1.0f); }
    // Maps 0..1 to a gain of 1..50.
    static float drive (float v) noexcept { return 1.0f + 49.0f * v; }
    static float toneHz (float v) noexcept { return 500.0f + 6500.0f * v; }
    // Level runs 0..0.5, half of Overdrive's range.
    static float level (float v) noexcept { return 0.5f * v; }
};

struct Fuzz
{
    static constexpr const char* typeName = "Fuzz";
    static constexpr const char* driveParameter = "fuzz";
    static constexpr float defaultDrive = 20.0f, defaultLevel = 0.28f, defaultToneHz = 3000.0f;
    static constexpr double inverseQ = 1.4144272;
    static constexpr bool blocksDc = true;

    static float shape (float x) noexcept
    {
        // Rises steeply toward +-1: x = 0.05 gives 0.5, and x = 1 gives about 0.952.
        const auto t = x / (std::abs (x) + 0.05f);
        // The negative half is scaled by 0.8, so x = -1 gives about -0.762; this asymmetry leaves
        // a DC offset in the output, which is why Fuzz sets blocksDc.
        return t < 0.0f ? 0.8f * t : t;
    }
    // Gain 5..50 and cutoff 300..7000 Hz, both starting higher or lower than the other voices.
    static float drive (float v) noexcept { return 5.0f + 45.0f * v; }
    static float toneHz (float v) noexcept { return 300.0f + 6700.0f * v; }
    static float level (float v) noexcept { return 0.4f * v; }
};
} // namespace effects::drive
