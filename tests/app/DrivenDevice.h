// A device the test drives block by block, put into the studio engine's device manager in place
// of the device start-up opened. It keeps the callback the manager starts it with, and when the
// manager stops it (the studio engine's end) it first runs the test's last look at the engines.
#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace apptest
{
constexpr double drivenRate = 48000.0;
constexpr int drivenBlockSize = 256;

class DrivenDevice final : public juce::AudioIODevice
{
public:
    DrivenDevice() : juce::AudioIODevice ("Driven", "Driven") {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { drivenRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { drivenBlockSize }; }
    int getDefaultBufferSize() override { return drivenBlockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        if (callback != nullptr && onStop)
            onStop();
        callback = nullptr;
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return drivenBlockSize; }
    double getCurrentSampleRate() override { return drivenRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs blocks through the manager's callback as the device thread would; returns the peak. */
    float render (int numBlocks)
    {
        juce::AudioBuffer<float> outputs (2, drivenBlockSize);
        float peak = 0.0f;
        for (int b = 0; b < numBlocks && callback != nullptr; ++b)
        {
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, drivenBlockSize, {});
            peak = juce::jmax (peak, outputs.getMagnitude (0, drivenBlockSize));
        }
        return peak;
    }

    juce::AudioIODeviceCallback* callback = nullptr;
    /** Runs while the manager stops the device, before it lets go of the callback. */
    std::function<void()> onStop;
};

class DrivenDeviceType final : public juce::AudioIODeviceType
{
public:
    DrivenDeviceType() : juce::AudioIODeviceType ("Driven") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Driven" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        created = new DrivenDevice();
        return created;
    }
    DrivenDevice* created = nullptr;
};

/** Replaces the manager's open device with a driven one; the manager keeps its callbacks. */
inline DrivenDevice* switchToDrivenDevice (juce::AudioDeviceManager& manager)
{
    auto type = std::make_unique<DrivenDeviceType>();
    auto* driven = type.get();
    manager.addAudioDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType ("Driven", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Driven";
    setup.sampleRate = drivenRate;
    setup.bufferSize = drivenBlockSize;
    setup.useDefaultOutputChannels = true;
    if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
        return nullptr;
    return driven->created;
}
} // namespace apptest
