// Tempo, time signature and transport requests of the timeline, shared with the audio thread as
// single atomic values. The message thread (commands, the MIDI import) stores them already
// clamped; the audio thread reads them and consumes the seek request with an exchange.
#pragma once
#include <atomic>
#include <cstdint>

struct DawTransportState
{
    enum State { stopped = 0, playing = 1, paused = 2 };

    std::atomic<int> transportState { stopped };
    std::atomic<double> bpm { 120.0 };
    std::atomic<int> timeSigNumerator { 4 };
    std::atomic<int> timeSigDenominator { 4 };
    std::atomic<double> seekTargetBeats { 0.0 };
    std::atomic<bool> seekPending { false };
    /** Rate of the last device start; 0 until a device started. */
    std::atomic<double> deviceSampleRate { 0.0 };
    std::atomic<int> deviceBlockSize { 0 };
    /** The rate the time base uses: the device rate once a device with a positive rate started. */
    std::atomic<double> sampleRate { 48000.0 };

    std::atomic<double> positionBeats { 0.0 };
    std::atomic<std::int64_t> positionSamples { 0 };
    std::atomic<bool> metronomeEnabled { false };
    std::atomic<bool> loopEnabled { false };
    std::atomic<double> loopStartBeats { 0.0 };
    std::atomic<double> loopEndBeats { 4.0 };

    std::atomic<int> callbackCount { 0 };
    std::atomic<int> inputChannelCount { 0 };
    std::atomic<double> cpuLoad { 0.0 };
    /** Project end used by the master fade-out; refreshed by the status report. */
    std::atomic<double> projectLengthBeats { 0.0 };

    /** Stores bpm clamped to 20..300; a non-finite value stores the default, 120. */
    void setBpm (double value) noexcept;
    /** Stores the numerator when 1..32 and the denominator when 1, 2, 4, 8 or 16, each alone. */
    void setTimeSignature (int numerator, int denominator) noexcept;
    /** The furthest the playhead is sent: days of music at the slowest tempo, yet its sample
        count still fits the int64 position at any device rate. */
    static constexpr double maxPositionBeats = 1.0e6;

    /** Publishes a jump to beats limited to 0..maxPositionBeats: the target first, then the
        request flag. */
    void seekBeats (double beats) noexcept;
    void stop() noexcept { transportState = stopped; }
    /** Stores the loop region: each end within 0..maxPositionBeats, in any order (a region whose end is not
        after its start never wraps). */
    void setLoopRegion (double startBeats, double endBeats) noexcept;

    static bool isValidNumerator (int n) noexcept { return n >= 1 && n <= 32; }
    static bool isValidDenominator (int d) noexcept { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16; }
};
