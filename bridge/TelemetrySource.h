// Where the telemetry reads the running program: the studio engine's input level and audio
// device, the timeline engine's status, and the hardware snapshot with device names and lists.
#pragma once
#include "bridge/Telemetry.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>

class StudioEngine;
class DawEngine;

namespace qorbridge
{
/** Channel counts of a device as the hardware snapshot gives them (all 0 without a device). */
struct DeviceCounts
{
    int bitDepth = 0;
    int numInputs = 0;  ///< active input channels
    int numOutputs = 0; ///< active output channels in stereo pairs, at least 1 with a device
};
DeviceCounts countDevice (juce::AudioIODevice* device);

/** The "qor_hardware" object of a studio engine: names, rate and block size as the engine
    reported them, the open device's counts and the available device lists. */
juce::var hardwareSnapshot (StudioEngine& studio);

/** Reads the engines the application host owns; each may be absent. */
class EngineTelemetrySource final : public TelemetrySource
{
public:
    EngineTelemetrySource (const std::unique_ptr<StudioEngine>& studio, const std::shared_ptr<DawEngine>& daw,
                           const bool& armed);

    bool hasStudio() override;
    float inputLevel() override;
    bool isArmed() override;
    std::optional<OpenDeviceFacts> openDevice() override;
    std::optional<juce::String> dawStatus() override;
    juce::var hardware() override;

private:
    const std::unique_ptr<StudioEngine>& studio;
    const std::shared_ptr<DawEngine>& daw;
    const bool& armed;
};
} // namespace qorbridge
