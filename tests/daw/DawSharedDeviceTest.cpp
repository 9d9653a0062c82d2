// The studio engine and the timeline on one device manager, as the program runs them: the device
// plays the sum of what each engine plays alone, sample for sample. This holds only when each
// callback overwrites its outputs (the manager hands the second one a scratch buffer that still
// holds the previous block).
#include "DawTimelineRig.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 400;

/** A device that keeps the callback the manager starts it with, so the test can drive it. */
class DrivenDevice final : public juce::AudioIODevice
{
public:
    DrivenDevice() : juce::AudioIODevice ("Driven", "Driven") {}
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
    void stop() override { callback = nullptr; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    juce::AudioIODeviceCallback* callback = nullptr;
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

/** Runs the callbacks for numBlocks blocks; returns the left and right outputs, one after the other. */
std::vector<float> run (juce::AudioIODeviceCallback& callback)
{
    juce::AudioBuffer<float> outputs (2, blockSize);
    std::vector<float> samples;
    for (int b = 0; b < numBlocks; ++b)
    {
        callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});
        for (int ch = 0; ch < 2; ++ch)
            samples.insert (samples.end(), outputs.getReadPointer (ch), outputs.getReadPointer (ch) + blockSize);
    }
    return samples;
}

struct Engines
{
    explicit Engines (const juce::File& folder)
    {
        const auto instrument = dawtest::writeImpulseInstrument (folder);
        studio->loadInstrument (4, instrument.getFullPathName());
        const int slot = timeline->addTrackOfType ("keys", DawTrack::midiTrack);
        timeline->setTrackSounds (slot, dawtest::loadSounds (instrument));
        timeline->addMidiClipFromJson (slot, R"({"start":0,"length":8,"notes":[{"b":0.5,"l":1,"n":60},{"b":2.25,"l":0.5,"n":67}]})");
        timeline->setBpm (97.0);
        timeline->setMetronomeEnabled (true);
        timeline->play();
    }

    std::unique_ptr<StudioEngine> studio = std::make_unique<StudioEngine>();
    std::shared_ptr<DawEngine> timeline = DawEngine::create();
};

TEST (DawSharedDevice, DevicePlaysTheSumOfBothEnginesSampleForSample)
{
    dawtest::TempFolder temp;
    testsupport::FakeAudioDevice fake (rate, blockSize);

    std::vector<float> studioAlone, timelineAlone;
    {
        Engines alone (temp.folder);
        alone.studio->audioDeviceAboutToStart (&fake);
        alone.studio->noteOn (4, 64);  // once the sampler knows the rate
        studioAlone = run (*alone.studio);
        alone.timeline->audioDeviceAboutToStart (&fake);
        timelineAlone = run (*alone.timeline);
    }

    Engines together (temp.folder);
    juce::AudioDeviceManager manager;
    auto type = std::make_unique<DrivenDeviceType>();
    auto* driven = type.get();
    manager.addAudioDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType ("Driven", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Driven";
    setup.sampleRate = rate;
    setup.bufferSize = blockSize;
    setup.useDefaultOutputChannels = true;
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_NE (driven->created, nullptr);
    manager.addAudioCallback (together.studio.get());
    manager.addAudioCallback (together.timeline.get());
    together.studio->noteOn (4, 64);
    ASSERT_NE (driven->created->callback, nullptr);
    const auto both = run (*driven->created->callback);
    manager.removeAudioCallback (together.timeline.get());
    manager.removeAudioCallback (together.studio.get());

    ASSERT_EQ (both.size(), studioAlone.size());
    double studioEnergy = 0.0, timelineEnergy = 0.0;
    int mismatches = 0;
    for (size_t i = 0; i < both.size(); ++i)
    {
        studioEnergy += studioAlone[i] * studioAlone[i];
        timelineEnergy += timelineAlone[i] * timelineAlone[i];
        mismatches += both[i] == studioAlone[i] + timelineAlone[i] ? 0 : 1;
    }
    EXPECT_GT (studioEnergy, 1.0) << "the studio played";
    EXPECT_GT (timelineEnergy, 1.0) << "the timeline played";
    EXPECT_EQ (mismatches, 0);
}
} // namespace
