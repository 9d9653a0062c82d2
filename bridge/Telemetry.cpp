#include "bridge/Telemetry.h"

namespace qorbridge
{
void Telemetry::tick (TelemetrySource& source, const TelemetrySink& sink)
{
    if (! source.hasStudio())
        return;

    // A peak is held and falls by a fifth a tick, so a short transient stays visible on the meter.
    levelHold = juce::jmax (source.inputLevel(), levelHold * levelDecayPerTick);
    sink ("qor_telemetry", fastEvent (source));

    if (const auto status = source.dawStatus())
        sendStatusIfDue (*status, sink);

    if (hardwareDue())
        sink ("qor_hardware", source.hardware());
}

juce::var Telemetry::fastEvent (TelemetrySource& source) const
{
    auto* event = new juce::DynamicObject();
    event->setProperty ("level", (double) levelHold);
    event->setProperty ("armed", source.isArmed());
    event->setProperty ("instrument", instrumentLabel);

    if (const auto device = source.openDevice())
    {
        event->setProperty ("device", device->name);
        event->setProperty ("sampleRate", device->sampleRate);
        event->setProperty ("bufferSize", device->bufferSize);
    }
    return juce::var (event);
}

void Telemetry::sendStatusIfDue (const juce::String& status, const TelemetrySink& sink)
{
    // The status is built every tick but only crosses to the page when it changed, or as a
    // periodic refresh for a page that missed the last one.
    if (status == lastDawStatus && dawStatusSkips++ < statusRepeatTicks - 1)
        return;

    lastDawStatus = status;
    dawStatusSkips = 0;
    sink ("qor_daw_status", status);
}

bool Telemetry::hardwareDue()
{
    const auto t = hardwareTick++;
    return t < hardwareFirstTicks || (t + 1) % hardwareEveryTicks == 0;
}
} // namespace qorbridge
