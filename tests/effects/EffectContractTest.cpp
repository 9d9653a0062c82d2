// The contract every one of the 36 effect classes keeps: name, pass-through when disabled,
// unprepared or given the wrong channel count, allocation-free processing, reset clearing tails,
// and no non-finite output surviving the chain scrub.
#include "EffectTestSignals.h"
#include "effects/chain/EffectChain.h"
#include "effects/EffectFamily.h"
#include "effects/chain/EffectFactory.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
// The shared rate and block size. blockSize is both the maximum block passed to prepare and the
// chunk size that run feeds, so processing never exceeds what was prepared.
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// One catalog type in one family. wrongChannelCounts are channel counts the effect must pass
// through untouched. The activating parameter, when set, makes an effect whose defaults do nothing
// actually change the signal, so the re-enable check has something to see.
struct EffectCase
{
    const char* type;
    EffectFamily family;
    std::vector<int> wrongChannelCounts;
    const char* activatingParameter = nullptr;  // set to 1 when the defaults leave the signal untouched
    float activatingValue = 0.0f;
};

// Used by GoogleTest to print a parameter in failure messages. It matches caseName so that reports
// and test names agree.
void PrintTo (const EffectCase& c, std::ostream* os)
{
    *os << (c.family == EffectFamily::synth ? "Synth" : "") << c.type;
}

// Gives each instantiation its name. The "Synth" prefix keeps the two families of one type
// distinct, for example Reverb and SynthReverb.
std::string caseName (const ::testing::TestParamInfo<EffectCase>& info)
{
    return std::string (info.param.family == EffectFamily::synth ? "Synth" : "") + info.param.type;
}

// 18 types in two families make the 36 cases. Synth cases list 1 as a wrong count because they
// process stereo. Studio cases list 2, 3 or 5 because they process one channel.
std::vector<EffectCase> allCases()
{
    using F = EffectFamily;
    return {
        { "Reverb", F::studio, {} },               { "Reverb", F::synth, { 1 } },
        { "Delay", F::studio, { 2 } },             { "Delay", F::synth, { 1 } },
        { "EQ", F::studio, { 3 }, "low", 1.0f },   { "EQ", F::synth, { 1, 3 }, "low", 1.0f },
        { "Compressor", F::studio, { 3 } },        { "Compressor", F::synth, { 1, 3 } },
        { "NoiseGate", F::studio, { 3 }, "threshold", 1.0f },
        { "NoiseGate", F::synth, { 1, 3 }, "threshold", 1.0f },
        { "Booster", F::studio, {}, "level", 0.2f }, { "Booster", F::synth, {}, "level", 0.2f },
        { "DeEsser", F::studio, { 3, 5 } },        { "DeEsser", F::synth, { 1, 3 } },
        { "Overdrive", F::studio, { 2 } },         { "Overdrive", F::synth, { 1 } },
        { "Distortion", F::studio, { 2 } },        { "Distortion", F::synth, { 1 } },
        { "Fuzz", F::studio, { 2 } },              { "Fuzz", F::synth, { 1 } },
        { "AmpSim", F::studio, { 2 } },            { "AmpSim", F::synth, { 1 } },
        { "Chorus", F::studio, { 5 } },            { "Chorus", F::synth, { 1, 3 } },
        { "Phaser", F::studio, { 3 } },            { "Phaser", F::synth, { 1, 3 } },
        { "Flanger", F::studio, { 3 } },           { "Flanger", F::synth, { 1, 3 } },
        { "Tremolo", F::studio, {} },              { "Tremolo", F::synth, { 1 } },
        { "WahWah", F::studio, { 3 } },            { "WahWah", F::synth, { 1, 3 } },
        { "Octaver", F::studio, { 5 } },           { "Octaver", F::synth, { 1, 5 } },
        { "VoiceCorrection", F::studio, { 5 } },   { "VoiceCorrection", F::synth, { 5 } },
    };
}

class EffectContract : public ::testing::TestWithParam<EffectCase>
{
protected:
    // Picks the factory by family. The activating parameter is set before any prepare, so it is in
    // place for every test.
    std::unique_ptr<AudioEffect> create() const
    {
        const auto& c = GetParam();
        auto effect = c.family == EffectFamily::synth ? effects::createSynthEffect (c.type) : effects::createStudioEffect (c.type);
        if (effect != nullptr && c.activatingParameter != nullptr)
            effect->setParameter (c.activatingParameter, c.activatingValue);
        return effect;
    }

    // Always prepared for two channels with a 128-sample maximum block. Whether a given buffer is
    // acceptable then depends only on its channel count.
    std::unique_ptr<AudioEffect> createPrepared() const
    {
        auto effect = create();
        effect->prepare ({ rate, (juce::uint32) blockSize, 2 });
        return effect;
    }

    // Synth effects process stereo and studio effects process mono. Any other count is covered by
    // wrongChannelCounts.
    int processChannels() const { return GetParam().family == EffectFamily::synth ? 2 : 1; }

    // A 440 Hz tone plus noise, so the signal has both a pitch and broadband content.
    static std::vector<float> programme (int length)
    {
        auto signal = fxtest::sine (440.0, rate, length, 0.3f);
        const auto hiss = fxtest::noise (length, 0.3f);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] += hiss[i];
        return signal;
    }

    static void run (AudioEffect& effect, juce::AudioBuffer<float>& buffer)
    {
        // Feeds the buffer in 128-sample pieces, matching the prepared maximum block.
        fxtest::processInBlocks (buffer, blockSize, [&effect] (const juce::dsp::AudioBlock<float>& b) { effect.process (b); });
    }
};

TEST_P (EffectContract, FactoryBuildsTheNamedClass)
{
    const auto& c = GetParam();
    auto effect = create();
    ASSERT_NE (effect, nullptr);
    const auto expected = (c.family == EffectFamily::synth ? juce::String ("Synth") : juce::String()) + c.type;
    EXPECT_EQ (effect->getName(), expected);
    EXPECT_TRUE (effect->enabled.load());
}

TEST_P (EffectContract, UnpreparedAndDisabledEffectsPassAudioUnchanged)
{
    // Long enough for the delay's first echo (400 ms) to come back.
    const auto input = fxtest::multichannel (programme (24000), processChannels());

    auto unprepared = create();
    auto buffer = input;
    run (*unprepared, buffer);
    // Both the unprepared and the disabled paths must be bit-exact, not merely close.
    EXPECT_EQ (fxtest::maxDifference (buffer, input), 0.0f) << "unprepared";

    auto disabled = createPrepared();
    disabled->enabled = false;
    buffer = input;
    run (*disabled, buffer);
    EXPECT_EQ (fxtest::maxDifference (buffer, input), 0.0f) << "disabled";

    disabled->enabled = true;
    // The buffer still equals the input after the disabled pass, so this compares the enabled
    // output against the original signal.
    run (*disabled, buffer);
    EXPECT_GT (fxtest::maxDifference (buffer, input), 1.0e-3f) << "re-enabled effect should act";
}

TEST_P (EffectContract, WrongChannelCountsPassUnchanged)
{
    for (const auto channels : GetParam().wrongChannelCounts)
    {
        // Uses a fresh prepared effect for each count, so one count's run cannot leave state
        // behind for the next.
        auto effect = createPrepared();
        const auto input = fxtest::multichannel (programme (2048), channels);
        auto buffer = input;
        run (*effect, buffer);
        EXPECT_EQ (fxtest::maxDifference (buffer, input), 0.0f) << channels << " channels";
    }
}

TEST_P (EffectContract, ProcessingNeverAllocates)
{
    auto effect = createPrepared();
    auto buffer = fxtest::multichannel (programme (48000), processChannels());

    // The counter is created after the buffer and the effect, so it counts only allocations made
    // inside process.
    testsupport::ScopedAllocationCounter counter;
    run (*effect, buffer);
    EXPECT_EQ (counter.stop(), 0u);
}

TEST_P (EffectContract, ResetClearsTails)
{
    auto effect = createPrepared();
    auto loud = fxtest::multichannel (programme (24000), processChannels());
    // Runs half a second of loud signal first to fill delay lines, reverb tails and envelopes.
    run (*effect, loud);

    effect->reset();
    juce::AudioBuffer<float> silence (processChannels(), 96000);
    silence.clear();
    // Two seconds of silence after reset must stay below 1e-5 on channel 0. Any tail kept through
    // reset would show up here.
    run (*effect, silence);
    EXPECT_TRUE (testsupport::isSilent (silence.getReadPointer (0), silence.getNumSamples(), 1.0e-5f))
        << "peak after reset " << testsupport::peak (silence.getReadPointer (0), silence.getNumSamples());
}

TEST_P (EffectContract, NonFiniteInputNeverReachesTheChainOutputAndResetRecovers)
{
    effects::EffectChain chain;
    chain.push_back (createPrepared());

    auto buffer = fxtest::multichannel (programme (1024), processChannels());
    // Injects NaN at sample 100 and infinity at sample 300 on channel 0 only. Both fall in
    // different 128-sample blocks.
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (0, 300, std::numeric_limits<float>::infinity());
    fxtest::processInBlocks (buffer, blockSize, [&chain] (const juce::dsp::AudioBlock<float>& b) { effects::runChain (chain, b); });

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << " sample " << i;

    chain.front()->reset();
    auto clean = fxtest::multichannel (programme (48000), processChannels());
    fxtest::processInBlocks (clean, blockSize, [&chain] (const juce::dsp::AudioBlock<float>& b) { effects::runChain (chain, b); });
    // Only the second half is measured. That gives the effect half a second after the reset to
    // settle, and then it must produce sound again rather than stay silent.
    const auto* tail = clean.getReadPointer (0) + 24000;
    EXPECT_GT (testsupport::rms (tail, 24000), 1.0e-3) << "the effect stays silent after a non-finite block and a reset";
}

// caseName turns each case into a readable test name such as SynthDelay.
INSTANTIATE_TEST_SUITE_P (AllEffects, EffectContract, ::testing::ValuesIn (allCases()), caseName);

TEST (EffectFactory, KnowsEveryCatalogNameExactlyAndNothingElse)
{
    // For each catalog name, the studio factory must build it, and the track factory must return
    // the synth class, which carries the "Synth" prefix.
    for (const auto* type : effects::catalogTypeNames)
    {
        EXPECT_NE (effects::createStudioEffect (type), nullptr) << type;
        EXPECT_EQ (dawCreateTrackFx (type)->getName(), juce::String ("Synth") + type);
    }
    // Matching is exact: case differs, a trailing space, empty text, an already-prefixed name and
    // a prefix of WahWah are all refused by every factory.
    for (const auto* unknown : { "reverb", "Reverb ", "", "SynthReverb", "Wah" })
    {
        EXPECT_EQ (effects::createStudioEffect (unknown), nullptr) << unknown;
        EXPECT_EQ (effects::createSynthEffect (unknown), nullptr) << unknown;
        EXPECT_EQ (dawCreateTrackFx (unknown), nullptr) << unknown;
    }
}

TEST (EffectFamilies, StudioReverbReverberatesOnlyTheFirstChannel)
{
    auto reverb = effects::createStudioEffect ("Reverb");
    // Prepared for two channels, yet only channel 0 may change. Channel 1 must come back
    // bit-identical while channel 0 moves by more than 0.01.
    reverb->prepare ({ rate, blockSize, 2 });
    const auto input = fxtest::multichannel (fxtest::noise (8192, 0.5f), 2);
    auto buffer = input;
    fxtest::processInBlocks (buffer, blockSize, [&reverb] (const juce::dsp::AudioBlock<float>& b) { reverb->process (b); });

    float firstChannelChange = 0.0f;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        firstChannelChange = std::max (firstChannelChange, std::abs (buffer.getSample (0, i) - input.getSample (0, i)));
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i));
    }
    EXPECT_GT (firstChannelChange, 1.0e-2f);
}
} // namespace
