// Fundamental-frequency tracker for a mono stream: DC blocker, anti-alias decimation to about
// 16 kHz, and a YIN analysis whose lags are spread over the incoming samples.
#pragma once

#include <array>
#include <atomic>

class PitchDetector
{
public:
    PitchDetector();

    /** Configures for a device rate (48000 when not above 0) and clears all state. */
    void prepare (double sampleRate);
    /** Feeds count contiguous mono samples; outputs change whenever an analysis completes. */
    void processStrided (const float* samples, int count) noexcept;

    // Written by the thread that feeds the detector, read and reset by others.
    std::atomic<float> frequency { 0.0f };   // Hz, 0 when no pitch
    std::atomic<float> confidence { 0.0f };  // 0..1
    std::atomic<bool> resetRequested { false };

    double getAnalysisRate() const noexcept { return analysisRate; }
    int getSmallestLag() const noexcept { return smallestLag; }
    int getLargestLag() const noexcept { return largestLag; }

private:
    static constexpr int ringSize = 4096;
    static constexpr int maxLag = 1024;

    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        float process (float x) noexcept;
    };

    void clearState() noexcept;
    void pushAnalysisSample (float value) noexcept;
    void startAnalysisIfDue() noexcept;
    void computeLag (int lag) noexcept;
    void finishAnalysis() noexcept;
    int pickLag() const noexcept;
    void publish (float newFrequency, float newConfidence) noexcept;
    void noPitch() noexcept;

    double sampleRate = 48000.0, analysisRate = 16000.0;
    int decimation = 3, decimationPhase = 0;

    float dcCoefficient = 0.99804f, dcPreviousInput = 0.0f, dcPreviousOutput = 0.0f;
    Biquad section1, section2;

    int window = 582, smallestLag = 10, largestLag = 582, analysisHop = 160, frameLength = 1166;
    float lagBudgetPerSample = 8.275f;

    int ringWrite = 0, ringFill = 0, samplesSinceAnalysis = 0;

    bool analysing = false;
    int nextLag = 0;
    float runningSum = 0.0f;
    float carriedBudget = 0.0f;

    float lastAccepted = 0.0f, pendingFrequency = 0.0f;
    int pendingCount = 0;
    float smoothed = 0.0f;

    std::array<float, ringSize> ring {};
    std::array<float, 2 * maxLag + 4> frame {};
    std::array<float, maxLag + 2> normalised {};
    std::array<float, maxLag + 2> difference {};
};
