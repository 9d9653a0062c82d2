// Building chains from their JSON descriptions.
#include "EffectTestSignals.h"
#include "effects/chain/ChainDescription.h"
#include "effects/chain/EffectFactory.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

namespace
{
// Every chain here is built for 48 kHz, blocks of up to 256 samples and two channels, so its
// effects are prepared when built.
const juce::dsp::ProcessSpec deviceSpec { 48000.0, 256, 2 };

/** What an engine does with the result: swap only a valid description in. */
void applyDescription (effects::EffectChain& running, const juce::String& json)
{
    // Only a valid result replaces the running chain. An invalid one is dropped, so the running
    // chain keeps its effect objects, which the invalid-JSON test checks by pointer.
    auto built = effects::buildChainFromJson (json, &effects::createSynthEffect, deviceSpec);
    if (built.valid)
        running.swap (built.effects);
}

// Returns the chain's gain on a 300 Hz sine of amplitude 0.1. That sine's RMS is 0.1/√2, so the
// ratio of output RMS to it is the gain: 1.0 for a chain that passes audio, 2.0 for a doubling.
// Only channel 1 of the 4800 samples (100 ms) is measured.
double gainOf (effects::EffectChain& chain)
{
    auto buffer = fxtest::multichannel (fxtest::sine (300.0, 48000.0, 4800, 0.1f), 2);
    effects::runChain (chain, juce::dsp::AudioBlock<float> (buffer));
    return testsupport::rms (buffer.getReadPointer (1), 4800) / (0.1 / std::sqrt (2.0));
}

TEST (ChainDescription, EmptyArrayEmptiesTheChain)
{
    effects::EffectChain running;
    applyDescription (running, R"([{"type":"Booster"}])");
    ASSERT_EQ (running.size(), 1u);
    applyDescription (running, "[]");
    EXPECT_TRUE (running.empty());
}

TEST (ChainDescription, UnknownAndMissingTypesAreSkipped)
{
    // An unknown type, an entry without a type and a bare number are each skipped without making
    // the description invalid. The studio factory names its effect plain "Fuzz", with no "Synth"
    // prefix.
    auto built = effects::buildChainFromJson (R"([{"type":"Fuzzz"},{"params":{"level":1}},7,{"type":"Fuzz"}])",
                                              &effects::createStudioEffect, deviceSpec);
    ASSERT_TRUE (built.valid);
    ASSERT_EQ (built.effects.size(), 1u);
    EXPECT_EQ (built.effects[0]->getName(), "Fuzz");
}

TEST (ChainDescription, DisabledEffectIsBuiltButPassesAudioUntilEnabled)
{
    effects::EffectChain running;
    applyDescription (running, R"([{"type":"Booster","enabled":false,"params":{"level":0.2}}])");
    ASSERT_EQ (running.size(), 1u);
    EXPECT_FALSE (running[0]->enabled.load());
    // A disabled effect is still built from the description, so the chain holds one member, but it
    // leaves the gain at 1.
    EXPECT_NEAR (gainOf (running), 1.0, 0.01);
    running[0]->enabled = true;
    EXPECT_NEAR (gainOf (running), 2.0, 0.02);
}

TEST (ChainDescription, ParametersAreAppliedInOrderAndConvertedToNumbers)
{
    struct Case { const char* params; double gain; };
    // In the rows below, level 0.2 gives a gain of 2, level 1 gives 6 and level 0 gives 1. The
    // other rows are checked against these values.
    const Case cases[] = {
        { R"({"level":0.2})", 2.0 },
        { R"({"level":"0.2"})", 2.0 },      // numeric text by its value
        { R"({"level":true})", 6.0 },       // true is 1
        { R"({"level":false})", 1.0 },      // false is 0
        { R"({"level":"loud"})", 1.0 },     // other text is 0
        { R"({"level":[1]})", 1.0 },        // anything else is 0
        { R"({"level":{"a":1}})", 1.0 },
        { R"({"level":0.2,"level2":5,"level":0.4})", 3.0 },  // the later member wins
    };
    for (const auto& c : cases)
    {
        effects::EffectChain running;
        // Builds [{"type":"Booster","params":<case>}] as the description.
        applyDescription (running, juce::String (R"([{"type":"Booster","params":)") + c.params + "}]");
        ASSERT_EQ (running.size(), 1u) << c.params;
        EXPECT_NEAR (gainOf (running), c.gain, 0.02 * c.gain) << c.params;
    }
}

TEST (ChainDescription, InvalidJsonOrANonArrayLeavesTheRunningChainUntouched)
{
    // The inputs are truncated JSON, a lone object, a number, empty text and non-JSON. Each must
    // be rejected.
    for (const auto* text : { "[{\"type\":\"Booster\"", "{\"type\":\"Booster\"}", "42", "", "not json" })
    {
        effects::EffectChain running;
        applyDescription (running, R"([{"type":"Delay"},{"type":"Reverb"}])");
        // Remembers the first effect object so the check below can confirm that the same instance
        // survives, not just the same count.
        auto* first = running[0].get();
        EXPECT_FALSE (effects::buildChainFromJson (text, &effects::createSynthEffect, deviceSpec).valid) << text;
        applyDescription (running, text);
        ASSERT_EQ (running.size(), 2u) << text;
        EXPECT_EQ (running[0].get(), first) << text;
    }
}

TEST (ChainDescription, EffectsArePreparedOnlyWhenADeviceRateIsKnown)
{
    const juce::String json = R"([{"type":"Booster","params":{"level":0.2}}])";
    // A spec with rate 0 stands for no device. The effect is built but not prepared, and an
    // unprepared effect passes audio unchanged.
    auto noDevice = effects::buildChainFromJson (json, &effects::createSynthEffect, { 0.0, 0, 0 });
    EXPECT_NEAR (gainOf (noDevice.effects), 1.0, 0.01);
    auto running = effects::buildChainFromJson (json, &effects::createSynthEffect, deviceSpec);
    EXPECT_NEAR (gainOf (running.effects), 2.0, 0.02);
}
} // namespace
