// JSON text nested deeper than any real message (100k "[" or 50k {"a": from a runner line, a
// chain, a scene list) is answered as invalid before juce::JSON::parse could recurse through it.
#include "audio/JsonGuard.h"
#include "bridge/CommandTables.h"
#include "effects/chain/EffectFactory.h"
#include "effects/chain/ChainDescription.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const juce::String& text, int times)
{
    juce::String result;
    // Reserves the bytes needed up front. For example 5 bytes × 50000 = 250000 for the object
    // case.
    result.preallocateBytes ((size_t) (text.getNumBytesAsUTF8() * (size_t) times));
    for (int i = 0; i < times; ++i)
        result << text;
    return result;
}

// Built once, when the file's statics are initialised, and shared by all three tests.
const juce::String deepArrays = repeated ("[", 100000);
const juce::String deepObjects = repeated ("{\"a\":", 50000);

TEST (JsonGuard, NestingOrNumbersBeyondTheLimitsAreInvalidAndOrdinaryJsonParses)
{
    struct Case { juce::String text; bool parses; };
    const Case cases[] = {
        { deepArrays, false },
        { deepObjects, false },
        { deepArrays + "1" + repeated ("]", 100000), false },
        { repeated ("[", qoraudio::maxJsonNesting) + repeated ("]", qoraudio::maxJsonNesting), true },
        { repeated ("[", qoraudio::maxJsonNesting + 1) + repeated ("]", qoraudio::maxJsonNesting + 1), false },
        { "[\"" + repeated ("[{", 50000) + "\"]", true },
        { "[\"\\\"[[[\", {\"k\": [1, 2]}]", true },
        { "{\"id\":1,\"fn\":\"qor_ping\",\"args\":[\"hi\"]}", true },
        { "not json", false },
        { "[123456789012345678, -123456789012345678]", true },
        { "[1234567890123456789]", false },
        { "[77777777777777777777.5]", false },
        { "[1e444444444444]", false },
        { "[1.5E-444444444]", false },
        { "[0.000001234567890123456, 1.7976931348623157e308, 5e-324]", true },
        { "[\"12345678901234567890123e999999\", \"take 1e99999999999.wav\", \"x1e99999999999\"]", true },
        // juce::var compares a key given twice by reading a string's leading number, exponent and all.
        { "{\"n\":[\"3e020858171390\"],\"n\":[2.5]}", false },
        { "[\" -1.5E+1234567\"]", false },
        // A minus sign takes the next character as a digit: "-[" would make 20 digits of 19.
        { "[{\"type\":-[500555555555555555}]", false },
        { "[-x]", false },
        { "[1, -]", false },
        { "[- 5, -0.5, 2e-5, -1E+3, \"-[\"]", true },
    };

    for (const auto& c : cases)
    {
        juce::var value;
        // Only the first 40 characters are printed, so a failure message stays readable.
        EXPECT_EQ (qoraudio::parseJsonWithinLimits (c.text, value).wasOk(), c.parses) << c.text.substring (0, 40);
        if (! c.parses)
            EXPECT_TRUE (qoraudio::parseJsonWithinLimits (c.text).isVoid());
    }
}

TEST (JsonGuard, DeepChainDescriptionsLeaveTheChainAsItIs)
{
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    // Deep nesting, a deeply nested "params", and numbers out of range must all leave the chain
    // unbuilt.
    for (const auto& text : { deepArrays, deepObjects, "[" + repeated ("{\"params\":", 20000),
                              juce::String (R"([{"type":"Reverb","params":{"mix":1e4444444444}}])"),
                              juce::String (R"([{"type":"Reverb","params":{"mix":77777777777777777777}}])") })
        EXPECT_FALSE (effects::buildChainFromJson (text, &effects::createStudioEffect, spec).valid);

    const auto ordinary = effects::buildChainFromJson (R"([{"type":"Reverb","enabled":true,"params":{"mix":0.5}}])",
                                                       &effects::createStudioEffect, spec);
    EXPECT_TRUE (ordinary.valid);
}

TEST (JsonGuard, DeepSceneListsAreIgnored)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto engine = std::make_unique<StudioEngine>();
    // The ordinary "[0,2]" is included, so handled is checked for a valid list as well as for the
    // deep texts.
    for (const auto& text : { deepArrays, deepObjects, juce::String ("[0,2]") })
    {
        bool handled = false;
        // Handled means the command was recognised, even when its text is rejected.
        qorbridge::dispatchQorCall (*engine, "setLoopPads", juce::Array<juce::var> { text }, handled);
        EXPECT_TRUE (handled);
    }
}
} // namespace
