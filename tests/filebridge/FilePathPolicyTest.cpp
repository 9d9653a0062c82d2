// Which targets file commands may change: inside documents, cache or bundle after ".." and
// symbolic links are resolved, never through a link that leads out.
#include "bridge/FilePathPolicy.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Fixture that builds a private tree for each test. HOME is pointed at it, so the documents folder
// resolves inside the tree, and "outside" and "assets" sit next to it as the escape target and the
// bundle.
struct PolicyFixture : ::testing::Test
{
    // The temporary file only supplies a unique hidden name. SetUp turns that name into a
    // directory, and TearDown removes it with everything inside.
    juce::TemporaryFile area { juce::String(), juce::TemporaryFile::useHiddenFile };
    juce::File root, documents, outside, bundle;
    juce::String savedHome;

    void SetUp() override
    {
        root = area.getFile();
        root.createDirectory();
        // The documents folder lives under ~/.config; point HOME into this test's own area.
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // The previous HOME is saved first so that TearDown can put it back. The documents path is
        // computed only after this line, so it falls under the redirected HOME.
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        documents = root.getChildFile (".config/Halvorin");
        outside = root.getChildFile ("outside");
        bundle = root.getChildFile ("assets");
        outside.createDirectory();
        bundle.createDirectory();
    }

    void TearDown() override
    {
        setenv ("HOME", savedHome.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    // Makes a symbolic link at "at" that points to "to". Because this helper returns void, a
    // failed ASSERT here ends only the helper, not the test that called it.
    static void link (const juce::File& at, const juce::File& to)
    {
        ASSERT_EQ (symlink (to.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    }
};

TEST_F (PolicyFixture, TargetsJudgedWhereTheyReallyLead)
{
    // The assertion that follows expects building the scope to have created the documents folder
    // under the redirected HOME. The scope is given the bundle folder as its second allowed area.
    const qorfs::FileScope scope (bundle.getFullPathName());
    ASSERT_TRUE (documents.isDirectory());
    documents.getChildFile ("inner").createDirectory();
    // There are four links. "out" leads outside, and "in" stays inside documents. "dangling"
    // points at a path outside that does not exist. "back" leads from outside into documents.
    link (documents.getChildFile ("out"), outside);
    link (documents.getChildFile ("in"), documents.getChildFile ("inner"));
    link (documents.getChildFile ("dangling"), outside.getChildFile ("not-yet"));
    link (outside.getChildFile ("back"), documents);

    // "baseAllowed" says whether the root folder itself may be the target. The two rows for docs
    // show it flipping the answer, but even with it set, "/" stays refused.
    struct Case { juce::String path; bool baseAllowed; bool allowed; };
    const auto docs = documents.getFullPathName();
    // Paths are judged after ".." and links are resolved. "missing/../x.txt" becomes docs/x.txt
    // and is allowed even though "missing" does not exist. "out/new/x.txt" and "dangling/x" are
    // refused because their existing prefix leads outside. The shared-prefix sibling is refused,
    // so the comparison works on whole path components, not text.
    const Case cases[] = {
        { docs + "/new/deep/file.txt", false, true },
        { docs + "/cache", false, true },
        { docs + "/cache/x.bin", false, true },
        { bundle.getFullPathName() + "/sfz/piano.sfz", false, true },
        { docs + "/in/x.txt", false, true },
        { outside.getFullPathName() + "/back/x.txt", false, true },
        { docs + "/missing/../x.txt", false, true },
        { docs, true, true },
        { docs, false, false },
        { bundle.getFullPathName(), false, false },
        { docs + "/../x.txt", false, false },
        { docs + "/out", false, false },
        { docs + "/out/x.txt", false, false },
        { docs + "/out/new/x.txt", false, false },
        { docs + "/dangling", false, false },
        { docs + "/dangling/x", false, false },
        { outside.getFullPathName() + "/x.txt", false, false },
        { "/", true, false },
        { "/etc/passwd", false, false },
        { docs + "x/sibling-with-shared-prefix.txt", false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (scope.mayChange (juce::File (c.path), c.baseAllowed), c.allowed) << c.path;
    // An empty File is refused even when the root itself is allowed.
    EXPECT_FALSE (scope.mayChange (juce::File(), true));
}

// The alias reaches the project through a link, so "alias/copy" counts as inside it.
// "project-copy" only shares the leading text, and documents is the project's parent, so both are
// outside.
TEST_F (PolicyFixture, FolderInsideItselfSeenThroughLinks)
{
    const auto source = documents.getChildFile ("project");
    source.getChildFile ("audio").createDirectory();
    link (documents.getChildFile ("alias"), source);

    EXPECT_TRUE (qorfs::isSameOrInside (source, source));
    EXPECT_TRUE (qorfs::isSameOrInside (source.getChildFile ("audio/new"), source));
    EXPECT_TRUE (qorfs::isSameOrInside (documents.getChildFile ("alias/copy"), source));
    EXPECT_FALSE (qorfs::isSameOrInside (documents.getChildFile ("project-copy"), source));
    EXPECT_FALSE (qorfs::isSameOrInside (documents, source));
}
} // namespace
