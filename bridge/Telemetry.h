// The status the native side pushes to the page on its own, one tick every 33 ms: the input level
// with the open audio device ("qor_telemetry"), the timeline's status JSON when it changed or on
// every tenth unchanged tick ("qor_daw_status"), and a slower hardware snapshot ("qor_hardware").
// The window's timer and the headless runner's drive the same object; where events go is theirs.
#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace qorbridge
{
/** The open audio device as the fast event names it. */
struct OpenDeviceFacts
{
    juce::String name;
    double sampleRate = 0.0;
    int bufferSize = 0;
};

/** What a tick reads from the engines; message thread. */
class TelemetrySource
{
public:
    virtual ~TelemetrySource() = default;

    /** False while there is no studio engine: a tick then sends and counts nothing. */
    virtual bool hasStudio() = 0;
    /** The studio engine's level of its first audio input (0..1). */
    virtual float inputLevel() = 0;
    /** Set by "qor_arm". */
    virtual bool isArmed() = 0;
    /** Nothing when no audio device is open. */
    virtual std::optional<OpenDeviceFacts> openDevice() = 0;
    /** The timeline engine's status JSON; nothing when there is no timeline engine. */
    virtual std::optional<juce::String> dawStatus() = 0;
    /** The "qor_hardware" object (it enumerates devices, so it is asked for only when sent). */
    virtual juce::var hardware() = 0;
};

/** Delivers one event to the page (or wherever the program sends it). */
using TelemetrySink = std::function<void (const juce::Identifier& event, const juce::var& payload)>;

class Telemetry
{
public:
    static constexpr int periodMs = 33;
    /** Unchanged ticks after a status was sent before it is sent again. */
    static constexpr int statusRepeatTicks = 10;
    /** The hardware snapshot goes with each of the first ticks, then with every so many. */
    static constexpr int hardwareFirstTicks = 6;
    static constexpr int hardwareEveryTicks = 15;
    /** How much of the held level is left after one tick without a higher input. */
    static constexpr float levelDecayPerTick = 0.8f;

    /** One tick: reads `source` and sends what is due to `sink`. */
    void tick (TelemetrySource& source, const TelemetrySink& sink);

private:
    juce::var fastEvent (TelemetrySource& source) const;
    void sendStatusIfDue (const juce::String& status, const TelemetrySink& sink);
    bool hardwareDue();

    float levelHold = 0.0f;
    juce::int64 hardwareTick = 0; // wide enough never to wrap in a running program
    juce::String lastDawStatus;
    int dawStatusSkips = 0;
    // The page shows it beside the level; nothing in the program names an instrument there yet.
    juce::String instrumentLabel;
};
} // namespace qorbridge
