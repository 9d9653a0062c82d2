// JSON sent to the page must always be accepted by JSON.parse, including values juce::JSON
// would write as "undefined", "\a" or raw non-ASCII.
#include "bridge/webview/PageJson.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Builds an object var. Properties are set in the order given, and the expected JSON text depends
// on that order.
juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return object;
}

TEST (PageJson, WritesStrictAsciiJson)
{
    struct Case { juce::var value; const char* expected; };
    const Case cases[] = {
        { {}, "null" },
        { juce::var::undefined(), "null" },
        { true, "true" },
        { false, "false" },
        { 42, "42" },
        { juce::int64 (1) << 40, "1099511627776" },
        { 0.1, "0.1" },
        { -2.5e300, "-2.5e+300" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { "a\"b\\c/d", "\"a\\\"b\\\\c/d\"" },
        { "\a\n\t", "\"\\u0007\\u000a\\u0009\"" },
        { juce::String (juce::CharPointer_UTF8 ("ol\xc3\xa1")), "\"ol\\u00e1\"" },
        { juce::String (juce::CharPointer_UTF8 ("\xf0\x9d\x84\x9e")), "\"\\ud834\\udd1e\"" },
        { juce::var (juce::Array<juce::var> { 1, "x", juce::var() }), "[1,\"x\",null]" },
        { objectWith ({ { "promiseId", 3 }, { "result", juce::var::undefined() } }), "{\"promiseId\":3,\"result\":null}" },
        { juce::var (juce::MemoryBlock (4)), "null" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qorweb::toPageJson (c.value), juce::String (c.expected)) << c.expected;
}

// juce::JSON cannot join surrogate pairs, so characters beyond the BMP are checked in node
// (PageScriptTest) instead.
TEST (PageJson, TextSurvivesTheRoundTrip)
{
    const juce::String texts[] = { juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x99\xab")),
                                   "line1\nline2\r\n\ttab", "{\"rev\":1}", "" };

    for (const auto& text : texts)
    {
        juce::var parsed;
        // Wrapping the output in brackets gives a JSON array that JSON::parse accepts. Element 0
        // must equal the original text, and the empty string must come back empty.
        ASSERT_TRUE (juce::JSON::parse ("[" + qorweb::toPageJson (text) + "]", parsed).wasOk());
        EXPECT_EQ (parsed[0].toString(), text);
    }
}
} // namespace
