// The web-root look-up order: bundle, QOR_WEB_ROOT, an installed web export, the program's own
// studio page; a candidate that is missing or a plain file is passed over.
#include "bridge/AppFolders.h"

#include <gtest/gtest.h>

namespace
{
class WebRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only names a base folder; creating each child directory also creates that
        // base. The four folders and the plain file are what the cases point at.
        base = juce::File::createTempFile ("webroots");
        for (auto* name : { "bundle", "env", "dist", "web" })
            base.getChildFile (name).createDirectory();
        base.getChildFile ("plain-file").create();
    }

    void TearDown() override { base.deleteRecursively(); }

    juce::File dir (const char* name) const { return base.getChildFile (name); }

    juce::File base;
};

TEST_F (WebRootTest, FirstExistingFolderWinsInOrder)
{
    const auto missing = base.getChildFile ("nowhere");
    const auto file = base.getChildFile ("plain-file");
    // Candidates are brace-built in look-up order: bundle folder, QOR_WEB_ROOT value as text,
    // installed export folder, the program's own studio page folder.
    struct Case { WebRootCandidates candidates; juce::File expected; const char* why; };
    const Case cases[] = {
        { { dir ("bundle"), dir ("env").getFullPathName(), dir ("dist"), dir ("web") }, dir ("bundle"), "bundle first" },
        { { missing, dir ("env").getFullPathName(), dir ("dist"), dir ("web") }, dir ("env"), "then QOR_WEB_ROOT" },
        { { missing, file.getFullPathName(), dir ("dist"), dir ("web") }, dir ("dist"), "a file in QOR_WEB_ROOT is passed over" },
        { { missing, {}, dir ("dist"), dir ("web") }, dir ("dist"), "an installed export before the own page" },
        { { file, {}, missing, dir ("web") }, dir ("web"), "the own studio page when nothing else exists" },
        { { missing, missing.getFullPathName(), missing, missing }, {}, "nothing exists" },
    };
    // An empty File in the expected column means no root was found, which chooseWebRoot reports as
    // empty text.
    for (const auto& c : cases)
        EXPECT_EQ (chooseWebRoot (c.candidates), c.expected == juce::File() ? juce::String() : c.expected.getFullPathName())
            << c.why;
}

TEST_F (WebRootTest, RelativeEnvironmentValueResolvesAgainstTheWorkingFolder)
{
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // "env" is a relative value, so the working folder is switched to base, then restored before
    // the result is checked.
    base.setAsCurrentWorkingDirectory();
    const auto chosen = chooseWebRoot ({ {}, "env", {}, dir ("web") });
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (chosen, dir ("env").getFullPathName());
}
} // namespace
