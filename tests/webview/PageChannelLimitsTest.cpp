// Page messages nested deeper than any real call are dropped before parsing, while an ordinary
// call in the same channel still runs.
#include "bridge/webview/PageChannel.h"

#include <gtest/gtest.h>

namespace
{
TEST (PageChannelLimits, DeeplyNestedMessagesAreDropped)
{
    int calls = 0;
    qorweb::NamedNativeFunctions functions {
        { "qor_ping", [&calls] (const juce::Array<juce::var>&, qorweb::NativeFunctionCompletion done) { ++calls; done ("pong"); } }
    };
    auto channel = std::make_shared<qorweb::PageChannel> (std::move (functions), [] (const juce::String&) {});

    const auto prefix = juce::String (R"({"eventId":"__juce__invoke","payload":{"name":"qor_ping","resultId":1,"params":[)");
    juce::String deep (prefix), deepObjects (prefix);
    for (int i = 0; i < 100000; ++i)
        deep << "[";
    for (int i = 0; i < 50000; ++i)
        deepObjects << "{\"a\":";

    channel->receiveFromPage (deep);
    channel->receiveFromPage (deepObjects);
    EXPECT_EQ (calls, 0);

    channel->receiveFromPage (prefix + "1]}}");
    EXPECT_EQ (calls, 1);
}
} // namespace
