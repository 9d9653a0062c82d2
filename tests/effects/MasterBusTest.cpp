// The master bus: chain preparation at device start, try-lock skipping, non-finite scrubbing.
#include "EffectTestSignals.h"
#include "audio/QorMasterBus.h"
#include "effects/chain/EffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace
{
// Sample rate 48 kHz, maximum block 1024, two channels; passed to prepareForDevice as the device
// start.
const juce::dsp::ProcessSpec deviceSpec { 48000.0, 1024, 2 };

/** Test effect: writes NaN into every other sample, or records whether its input was finite. */
class ProbeEffect final : public AudioEffect
{
public:
    // destroyed is optional; when it is given, the destructor appends identity so a test can check
    // the destruction order.
    explicit ProbeEffect (bool poison, std::vector<int>* destroyed = nullptr, int id = 0)
        : poisons (poison), destructionLog (destroyed), identity (id) {}
    ~ProbeEffect() override
    {
        if (destructionLog != nullptr)
            destructionLog->push_back (identity);
    }

    juce::String getName() const override { return "Probe"; }
    void prepare (const juce::dsp::ProcessSpec&) override { ++prepareCalls; }
    void applyParameter (const juce::String&, float) override {}
    void reset() override { ++resetCalls; }

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
            for (std::size_t i = 0; i < block.getNumSamples(); ++i)
            {
                auto& x = block.getChannelPointer (ch)[i];
                // Checked before this probe poisons the sample, so the flag reflects only the
                // input it was given; once set, it stays set.
                sawNonFinite = sawNonFinite || ! std::isfinite (x);
                // The index is per block, so a 512-sample block gets NaN at 1, 3, ..., 511 on
                // every channel.
                if (poisons && i % 2 == 1)
                    x = std::numeric_limits<float>::quiet_NaN();
            }
        ++processCalls;
    }

    bool poisons;
    std::vector<int>* destructionLog;
    int identity;
    // The counters let tests see how often the bus called prepare, reset and process.
    int prepareCalls = 0, resetCalls = 0, processCalls = 0;
    bool sawNonFinite = false;
};

std::unique_ptr<AudioEffect> doubler()
{
    auto booster = dawCreateTrackFx ("Booster");
    // The Dynamics test expects level 0.2 to double the signal, and these tests measure that
    // doubling.
    booster->setParameter ("level", 0.2f);
    return booster;
}

juce::AudioBuffer<float> tone (int channels = 2, int length = 512)
{
    // 440 Hz at 0.25 on each channel, so doubling it peaks at 0.5 with no clipping.
    return fxtest::multichannel (fxtest::sine (440.0, 48000.0, length, 0.25f), channels);
}

TEST (MasterBus, StartsAtUnityGainWithNoFadesAndNoPreviousGain)
{
    QorMasterBus bus;
    EXPECT_EQ (bus.gain.load(), 1.0f);
    EXPECT_EQ (bus.fadeInSeconds.load(), 0.0f);
    EXPECT_EQ (bus.fadeOutSeconds.load(), 0.0f);
    EXPECT_EQ (bus.previousGain, -1.0f);
    EXPECT_EQ (bus.getProcessSpec().sampleRate, 0.0);
}

TEST (MasterBus, EffectsAddedBeforeTheDeviceStartArePreparedByIt)
{
    QorMasterBus bus;
    bus.addFx (doubler());
    // A null effect is ignored, so only the booster is in the chain.
    bus.addFx (nullptr);
    EXPECT_EQ (bus.chain.size(), 1);

    auto buffer = tone();
    const auto input = buffer;
    // The spec's sample rate is still 0 here, and the chain must leave the mix unchanged.
    bus.processFx (buffer, 512);
    EXPECT_EQ (fxtest::maxDifference (buffer, input), 0.0f) << "an unprepared effect passes the mix";

    bus.prepareForDevice (deviceSpec);
    EXPECT_EQ (bus.getProcessSpec().sampleRate, deviceSpec.sampleRate);
    bus.processFx (buffer, 512);
    EXPECT_NEAR (testsupport::rms (buffer.getReadPointer (1), 512), 2.0 * testsupport::rms (input.getReadPointer (1), 512), 1.0e-3);
}

TEST (MasterBus, EffectsAddedAfterTheDeviceStartArePreparedAndResetAtOnce)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    auto probe = std::make_unique<ProbeEffect> (false);
    auto* raw = probe.get();
    bus.addFx (std::move (probe));
    EXPECT_EQ (raw->prepareCalls, 1);
    // Once the device has started, addFx prepares and resets the new effect at once, one call
    // each.
    EXPECT_EQ (raw->resetCalls, 1);
}

TEST (MasterBus, MonoOrEmptyMixesAreNeverProcessed)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    bus.addFx (doubler());

    auto mono = tone (1);
    const auto monoInput = mono;
    // One channel is below the stereo minimum, and a sample count of 0 below leaves the stereo mix
    // alone too.
    bus.processFx (mono, 512);
    EXPECT_EQ (fxtest::maxDifference (mono, monoInput), 0.0f);

    auto stereo = tone();
    const auto stereoInput = stereo;
    bus.processFx (stereo, 0);
    EXPECT_EQ (fxtest::maxDifference (stereo, stereoInput), 0.0f);
}

TEST (MasterBus, OnlyTheFirstNSamplesOfTheFirstTwoChannelsAreProcessed)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    bus.addFx (doubler());
    auto buffer = tone (3, 512);
    const auto input = buffer;
    // With n = 256 only samples 0..255 of channels 0 and 1 are doubled; sample 300 and the whole
    // of channel 2 keep their input values.
    bus.processFx (buffer, 256);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 2.0f * input.getSample (0, 100));
    EXPECT_FLOAT_EQ (buffer.getSample (1, 255), 2.0f * input.getSample (1, 255));
    EXPECT_EQ (buffer.getSample (1, 300), input.getSample (1, 300));
    EXPECT_EQ (buffer.getSample (2, 100), input.getSample (2, 100));

    auto longer = tone (2, 512);
    // The count is cut to the buffer's 512 samples, so the last sample, 511, is still doubled.
    bus.processFx (longer, 100000);  // more samples than the buffer holds: only what exists is touched
    EXPECT_FLOAT_EQ (longer.getSample (0, 511), 2.0f * input.getSample (0, 511));
}

TEST (MasterBus, SkipsTheChainWhileAnotherThreadHoldsTheLock)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    bus.addFx (doubler());

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // The editor takes bus.lock first, then reports held and keeps the bus lock until release is
    // set.
    std::thread editor ([&] {
        const std::lock_guard<std::mutex> busLock (bus.lock);
        std::unique_lock<std::mutex> l (m);
        held = true;
        cv.notify_all();
        cv.wait (l, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l (m);
        // Waiting for held makes sure the bus lock is taken before processFx runs, so the result
        // does not depend on thread timing.
        cv.wait (l, [&] { return held; });
    }

    auto buffer = tone();
    const auto input = buffer;
    // processFx returns without blocking; with the lock taken elsewhere the chain is skipped and
    // the buffer still equals its input.
    bus.processFx (buffer, 512);
    EXPECT_EQ (fxtest::maxDifference (buffer, input), 0.0f);

    {
        const std::lock_guard<std::mutex> l (m);
        release = true;
    }
    cv.notify_all();
    editor.join();

    // With the editor joined the lock is free, and the same unchanged buffer is now doubled.
    bus.processFx (buffer, 512);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 2.0f * input.getSample (0, 10));
}

TEST (MasterBus, NonFiniteOutputOfOneEffectBecomesZeroBeforeTheNext)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    bus.addFx (std::make_unique<ProbeEffect> (true));
    auto after = std::make_unique<ProbeEffect> (false);
    auto* afterRaw = after.get();
    bus.addFx (std::move (after));

    auto quiet = tone();
    // The scrubbing between effects and the chain itself must not allocate during processing.
    testsupport::ScopedAllocationCounter counter;
    bus.processFx (quiet, 512);
    EXPECT_EQ (counter.stop(), 0u);

    // The second probe never saw a NaN, so the bus replaced them between the effects; odd samples
    // end up 0, while even samples such as 2 keep the tone.
    EXPECT_FALSE (afterRaw->sawNonFinite);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 1; i < 512; i += 2)
            ASSERT_EQ (quiet.getSample (ch, i), 0.0f);
    EXPECT_NE (quiet.getSample (0, 2), 0.0f);
}

TEST (MasterBus, ProcessingMarksACleanMixAsNotClearOnlyWhenThereIsAChain)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    juce::AudioBuffer<float> mix (2, 256);
    mix.clear();
    bus.processFx (mix, 256);
    // A cleared mix with an empty chain keeps its cleared flag; with a chain the same call clears
    // the flag.
    EXPECT_TRUE (mix.hasBeenCleared());

    bus.addFx (doubler());
    bus.processFx (mix, 256);
    EXPECT_FALSE (mix.hasBeenCleared());
}

TEST (MasterBus, ResetChainClearsTailsAndForgetsThePreviousGain)
{
    QorMasterBus bus;
    bus.prepareForDevice (deviceSpec);
    // A Delay leaves a tail; after resetChain, 60 blocks of 1024 (61440 samples, 1.28 s at 48 kHz)
    // of silence must stay silent.
    bus.addFx (dawCreateTrackFx ("Delay"));
    auto loud = tone (2, 1024);
    bus.processFx (loud, 1024);
    bus.previousGain = 0.7f;

    bus.resetChain();
    EXPECT_EQ (bus.previousGain, -1.0f);
    juce::AudioBuffer<float> silence (2, 1024);
    for (int block = 0; block < 60; ++block)
    {
        silence.clear();
        bus.processFx (silence, 1024);
        ASSERT_TRUE (testsupport::isSilent (silence.getReadPointer (0), 1024)) << "block " << block;
    }
}

TEST (MasterBus, DestroysItsEffectsLastFirst)
{
    std::vector<int> destroyed;
    {
        QorMasterBus bus;
        for (int id = 1; id <= 3; ++id)
            bus.addFx (std::make_unique<ProbeEffect> (false, &destroyed, id));
    }
    // The bus destroys its effects in the reverse of the order they were added.
    EXPECT_EQ (destroyed, (std::vector<int> { 3, 2, 1 }));
}
} // namespace
