// Options are values: each builder call returns a changed copy, functions keep their order and
// a repeated name replaces its function where it stands.
#include "bridge/webview/WebBrowserComponent.h"

#include <gtest/gtest.h>

namespace
{
// Returns a native function that completes at once with the given value.
qorweb::NativeFunction answering (juce::var value)
{
    return [value] (const juce::Array<juce::var>&, qorweb::NativeFunctionCompletion done) { done (value); };
}

juce::var callOf (const qorweb::NativeFunction& function)
{
    juce::var result;
    // Relies on the function completing before it returns. A function that kept its completion
    // would leave the result void.
    function ({}, [&result] (juce::var value) { result = value; });
    return result;
}

TEST (WebBrowserOptions, BuildersCopyAndKeepOrder)
{
    // base holds one function. The chain below builds copies from it and must leave base
    // unchanged.
    const auto base = qorweb::WebBrowserComponent::Options().withNativeFunction ("a", answering (1));
    // Re-adding "a" replaces its function where it stands. "a" stays first and now answers 3, and
    // "b" stays second.
    const auto extended = base.withNativeFunction ("b", answering (2))
                              .withNativeFunction ("a", answering (3))
                              .withUserScript ("one()")
                              .withUserScript ("two()");

    EXPECT_EQ (base.getNativeFunctions().size(), 1u);
    EXPECT_TRUE (base.getUserScripts().isEmpty());

    const auto& functions = extended.getNativeFunctions();
    ASSERT_EQ (functions.size(), 2u);
    EXPECT_EQ (functions[0].first.toString(), "a");
    EXPECT_EQ (static_cast<int> (callOf (functions[0].second)), 3);
    EXPECT_EQ (functions[1].first.toString(), "b");
    EXPECT_EQ (extended.getUserScripts().joinIntoString (";"), "one();two()");
    EXPECT_EQ (qorweb::WebBrowserComponent::getResourceProviderRoot(), "juce://juce.backend/");
}
} // namespace
