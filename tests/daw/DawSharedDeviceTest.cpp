// The studio engine and the timeline on one device manager, as the program runs them: the device
// plays the sum of what each engine plays alone, sample for sample. This holds only when each
// callback overwrites its outputs (the manager hands the second one a scratch buffer that still
// holds the previous block).
#include "DawTimelineRig.h"
#include "studio/StudioEngine.h"
#include "support/DrivenDevice.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 400;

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
    auto* driven = testsupport::openDrivenDevice (manager, rate, blockSize);
    ASSERT_NE (driven, nullptr);
    manager.addAudioCallback (together.studio.get());
    manager.addAudioCallback (together.timeline.get());
    together.studio->noteOn (4, 64);
    ASSERT_NE (driven->callback, nullptr);
    const auto both = run (*driven->callback);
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
