// How page URIs become files: scheme, escapes and doubled slashes.
#include "bridge/FileUri.h"

#include <gtest/gtest.h>

namespace
{
TEST (FileUri, SchemeEscapesAndDoubledSlashes)
{
    struct Case { const char* uri; const char* path; };
    const Case cases[] = {
        { "file:///tmp/a%20b.txt", "/tmp/a b.txt" },
        { "FILE:///tmp/x.json", "/tmp/x.json" },
        { "file:////tmp//dir///x.json", "/tmp/dir/x.json" },
        { "/plain/caf%C3%A9.txt", "/plain/caf\xc3\xa9.txt" },
        { "file:///tmp/d/", "/tmp/d" },
        { "file:///tmp/a/../b", "/tmp/b" },
        // A decoded "%2F" makes a doubled slash that is collapsed like any other.
        { "file:///tmp%2F%2Fz", "/tmp/z" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qorfs::fromUri (c.uri).getFullPathName(), juce::String::fromUTF8 (c.path)) << c.uri;

    EXPECT_EQ (qorfs::fromUri (""), juce::File());
    EXPECT_EQ (qorfs::fromUri ("file://"), juce::File());
}
} // namespace
