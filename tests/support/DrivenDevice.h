// A device the test drives block by block from inside a juce::AudioDeviceManager: it keeps the
// callback the manager starts it with (the manager's own, which feeds every registered callback
// in turn), and when the manager stops it, it first runs the test's last look at the engines.
#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace testsupport
{
class DrivenDevice final : public juce::AudioIODevice
{
public:
    DrivenDevice (double rateToUse, int blockSizeToUse)
        : juce::AudioIODevice ("Driven", "Driven"), rate (rateToUse), blockSize (blockSizeToUse)
    {
    }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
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
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs blocks through the manager's callback as the device thread would; returns the peak. */
    float render (int numBlocks = 1)
    {
        juce::AudioBuffer<float> outputs (2, blockSize);
        float peak = 0.0f;
        for (int b = 0; b < numBlocks && callback != nullptr; ++b)
        {
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});
            peak = juce::jmax (peak, outputs.getMagnitude (0, blockSize));
        }
        return peak;
    }

    juce::AudioIODeviceCallback* callback = nullptr;
    /** Runs while the manager stops the device, before it lets go of the callback. */
    std::function<void()> onStop;

private:
    const double rate;
    const int blockSize;
};

/** Opens a driven device in the manager in place of whatever it had open; the manager keeps its
    callbacks. nullptr when the manager refuses it. */
inline DrivenDevice* openDrivenDevice (juce::AudioDeviceManager& manager, double rate, int blockSize)
{
    struct DrivenDeviceType final : juce::AudioIODeviceType
    {
        DrivenDeviceType (double r, int b) : juce::AudioIODeviceType ("Driven"), rate (r), blockSize (b) {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Driven" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            created = new DrivenDevice (rate, blockSize);
            return created;
        }
        const double rate;
        const int blockSize;
        DrivenDevice* created = nullptr;
    };

    auto type = std::make_unique<DrivenDeviceType> (rate, blockSize);
    auto* driven = type.get();
    manager.addAudioDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType ("Driven", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Driven";
    setup.sampleRate = rate;
    setup.bufferSize = blockSize;
    setup.useDefaultOutputChannels = true;
    if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
        return nullptr;
    return driven->created;
}
} // namespace testsupport
