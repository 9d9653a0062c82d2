/*
 * Turns the studio engine and the timeline engine into the answers the telemetry asks for.
 * EngineTelemetrySource keeps references to the host's owning pointers and armed flag, not copies,
 * so each call sees the engines as they are at that moment, including absent ones. inputLevel,
 * openDevice and hardware dereference the studio pointer without a check, so callers test
 * hasStudio first. The hardware snapshot combines the names, rate and block size the engine
 * reported with channel counts read from the device manager's current device.
 */
#include "bridge/TelemetrySource.h"

#include "daw/DawEngine.h"
#include "studio/StudioEngine.h"

namespace qorbridge
{
namespace
{
// Wraps each text in a var so the list can become one JSON array property.
juce::var toVarArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> items;
    for (const auto& text : texts)
        items.add (text);
    return items;
}
} // namespace

DeviceCounts countDevice (juce::AudioIODevice* device)
{
    // Without an open device every count stays 0.
    if (device == nullptr)
        return {};
    // Outputs are counted in pairs and never below 1: 6 active outputs give 3, and 1 or 0 active
    // outputs still give 1.
    return { device->getCurrentBitDepth(), device->getActiveInputChannels().countNumberOfSetBits(),
             juce::jmax (1, device->getActiveOutputChannels().countNumberOfSetBits() / 2) };
}

juce::var hardwareSnapshot (StudioEngine& studio)
{
    const auto counts = countDevice (studio.getDeviceHost().manager.getCurrentAudioDevice());

    auto* hardware = new juce::DynamicObject();
    hardware->setProperty ("inputName", studio.getCurrentInputName());
    hardware->setProperty ("outputName", studio.getCurrentOutputName());
    hardware->setProperty ("sampleRate", studio.getReportedSampleRate());
    hardware->setProperty ("bufferSize", studio.getReportedBlockSize());
    hardware->setProperty ("bitDepth", counts.bitDepth);
    hardware->setProperty ("numInputs", counts.numInputs);
    hardware->setProperty ("numOutputs", counts.numOutputs);
    hardware->setProperty ("inputDevices", toVarArray (studio.getAvailableDevices (true)));
    hardware->setProperty ("outputDevices", toVarArray (studio.getAvailableDevices (false)));
    return juce::var (hardware);
}

// Only references are stored, so the host's pointers and flag must outlive this source.
EngineTelemetrySource::EngineTelemetrySource (const std::unique_ptr<StudioEngine>& s, const std::shared_ptr<DawEngine>& d,
                                              const bool& a)
    : studio (s), daw (d), armed (a)
{
}

bool EngineTelemetrySource::hasStudio() { return studio != nullptr; }

float EngineTelemetrySource::inputLevel() { return studio->getChannelLevel (0); }

bool EngineTelemetrySource::isArmed() { return armed; }

std::optional<OpenDeviceFacts> EngineTelemetrySource::openDevice()
{
    auto* device = studio->getDeviceHost().manager.getCurrentAudioDevice();
    // A device the host's watch reports as lost gives no facts, even while the manager still holds
    // it.
    if (device == nullptr || studio->getDeviceHost().watch.isLost())
        return std::nullopt;
    return OpenDeviceFacts { device->getName(), device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples() };
}

std::optional<juce::String> EngineTelemetrySource::dawStatus()
{
    // Without a timeline engine there is no status at all, rather than an empty one.
    if (daw == nullptr)
        return std::nullopt;
    return daw->getStatusJson();
}

juce::var EngineTelemetrySource::hardware() { return hardwareSnapshot (*studio); }
} // namespace qorbridge
