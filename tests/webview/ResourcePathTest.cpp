// Which path the resource provider sees for each request URI, and which requests never reach it.
#include "bridge/webview/ResourcePath.h"

#include <gtest/gtest.h>

namespace
{
TEST (ResourcePath, PathAndQueryReachTheProvider)
{
    struct Case { const char* uri; const char* path; };
    const Case cases[] = {
        { "juce://juce.backend/", "/" },
        { "juce://juce.backend", "/" },
        { "juce://juce.backend/index.html", "/index.html" },
        { "juce://juce.backend/app.js?v=3", "/app.js?v=3" },
        { "juce://juce.backend/settings/audio", "/settings/audio" },
        { "juce://juce.backend/page.html#section", "/page.html" },
        { "juce://juce.backend/a%20b.png", "/a b.png" },
        { "juce://juce.backend/caf%C3%A9.ttf", "/caf\xc3\xa9.ttf" },
        { "juce://juce.backend/a+b.js", "/a+b.js" },
        { "juce://juce.backend/x.js?q=%20&r=1", "/x.js?q=%20&r=1" },
        { "juce://juce.backend/100%", "/100%" },
        { "juce://juce.backend/dots..js", "/dots..js" },
    };

    for (const auto& c : cases)
    {
        const auto path = qorweb::providerPathForUri (c.uri);
        ASSERT_TRUE (path.has_value()) << c.uri;
        EXPECT_EQ (*path, juce::String (juce::CharPointer_UTF8 (c.path))) << c.uri;
    }
}

TEST (ResourcePath, UnsafeOrUndecodablePathsAreRefused)
{
    const char* uris[] = {
        "juce://juce.backend/%2e%2e/%2e%2e/etc/passwd",
        "juce://juce.backend/a/..%2F..%2Fsecret",
        "juce://juce.backend/..",
        "juce://juce.backend/a%00b",
        "juce://juce.backend/%FF%FE",
    };

    for (const auto* uri : uris)
        EXPECT_FALSE (qorweb::providerPathForUri (uri).has_value()) << uri;
}

// Each request decodes its path character by character; long paths mixing plain, accented and
// encoded characters must come back byte for byte, many times over (heap reuse between requests
// would show any read of freed memory as a changed path).
TEST (ResourcePath, LongMixedPathsDecodeExactlyEveryTime)
{
    juce::String encoded ("juce://juce.backend/");
    juce::String expected ("/");

    for (int i = 0; i < 150; ++i)
    {
        encoded << juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9-\xe2\x99\xaa")) << "%20" << i << "%2Fx/";
        expected << juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9-\xe2\x99\xaa")) << " " << i << "/x/";
    }

    for (int round = 0; round < 40; ++round)
    {
        const auto path = qorweb::providerPathForUri (encoded);
        ASSERT_TRUE (path.has_value()) << round;
        ASSERT_EQ (*path, expected) << round;
    }
}
} // namespace
