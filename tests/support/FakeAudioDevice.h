// A device that is never opened: it only answers the questions an engine asks when it starts,
// so tests and benchmarks can prepare an engine for a fixed rate, block size and input count and
// then call its audio callback themselves.
#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

namespace testsupport
{
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    FakeAudioDevice (double rateToUse, int blockToUse, int inputsToUse = 0, int bitDepthToUse = 32)
        : juce::AudioIODevice ("Fake", "Test"), rate (rateToUse), blockSize (blockToUse), numInputs (inputsToUse),
          bitDepth (bitDepthToUse)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < numInputs; ++i)
            names.add ("In " + juce::String (i + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return bitDepth; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override
    {
        juce::BigInteger channels;
        if (numInputs > 0)
            channels.setRange (0, numInputs, true);
        return channels;
    }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
    int blockSize;
    int numInputs;
    int bitDepth;
};
} // namespace testsupport
