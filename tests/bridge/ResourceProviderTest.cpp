// The page's files: script insertion, single-page fallback, MIME types, missing web root and
// requests that try to leave the web root.
#include "bridge/BridgeScript.h"
#include "bridge/ResourceProvider.h"

#include <gtest/gtest.h>

namespace
{
juce::String asText (const qorweb::Resource& r)
{
    // The byte count is cast to int because JUCE's fromUTF8 takes an int length.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (r.data.data()), (int) r.data.size());
}

class ProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile returns an unused path, which becomes the web root folder here.
        root = juce::File::createTempFile ("webroot");
        root.createDirectory();
        root.getChildFile ("index.html").replaceWithText ("<html><head><title>t</title></head><body>start</body></html>");
        root.getChildFile ("app.js").replaceWithText ("console.log(1)");
        // An upper-case name, so the MIME lookup is shown to ignore the case of the extension.
        root.getChildFile ("LOGO.PNG").replaceWithText ("png");
        // caps, attrs and nohead cover three head shapes: an upper-case tag, a head with
        // attributes, and no head at all.
        root.getChildFile ("caps.html").replaceWithText ("<HTML><HEAD></HEAD></HTML>");
        root.getChildFile ("attrs.html").replaceWithText ("<html><head lang=\"pt\"></head></html>");
        root.getChildFile ("nohead.html").replaceWithText ("<p>x</p>");
        root.getChildFile ("blob.xyz").replaceWithText ("?");
        // A sibling whose name begins with the root's own name: reaching it from inside the root
        // takes "..", and a path check that compared only the text prefix would also accept it.
        outside = root.getSiblingFile (root.getFileName() + "-secret.txt");
        outside.replaceWithText ("secret");
    }

    void TearDown() override
    {
        root.deleteRecursively();
        outside.deleteFile();
    }

    juce::File root, outside;
};

TEST_F (ProviderTest, RootServesIndexWithInsertionRightAfterHead)
{
    auto r = qorbridge::provideResource (root.getFullPathName(), "/");
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->mimeType, "text/html; charset=utf-8");
    const auto text = asText (*r);
    // The insertion goes straight after "<head>". A globals script comes first, then the bridge
    // script tag, which sits just before the page's own <title>.
    EXPECT_TRUE (text.startsWith ("<html><head><script>globalThis.__qorInstrumentsRoot='"));
    EXPECT_TRUE (text.contains (qorbridge::bridgeScriptTag() + "<title>t</title>"));
    EXPECT_TRUE (text.contains ("globalThis.__qorPaths={documentDirectory:'file:///"));
    EXPECT_TRUE (text.contains ("/QOR_Instruments_M4A';"));
}

TEST_F (ProviderTest, PathsMapToFilesAndTypes)
{
    struct Case { const char* path; bool found; const char* mime; const char* body; };
    const Case cases[] = {
        { "/settings/audio", true, "text/html; charset=utf-8", "start" },  // single-page route
        { "/missing.js", false, "", "" },                                   // a file name stays a file
        { "/app.js?v=3", true, "text/javascript; charset=utf-8", "console.log(1)" },
        { "/LOGO.PNG", true, "image/png", "png" },
        { "/blob.xyz", true, "application/octet-stream", "?" },
        { "index.html", true, "text/html; charset=utf-8", "start" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto r = qorbridge::provideResource (root.getFullPathName(), c.path);
        ASSERT_EQ (r.has_value(), c.found);
        if (! c.found)
            continue;
        EXPECT_EQ (r->mimeType, c.mime);
        EXPECT_TRUE (asText (*r).contains (c.body));
    }
}

TEST_F (ProviderTest, HeadTagMatching)
{
    auto caps = asText (*qorbridge::provideResource (root.getFullPathName(), "/caps.html"));
    // Head matching ignores case, so the script goes right after "<HEAD>".
    EXPECT_TRUE (caps.startsWith ("<HTML><HEAD><script>"));

    // A head tag with attributes is not "<head>": the insertion goes in front of the document.
    auto attrs = asText (*qorbridge::provideResource (root.getFullPathName(), "/attrs.html"));
    EXPECT_TRUE (attrs.startsWith ("<script>globalThis."));
    EXPECT_TRUE (attrs.endsWith ("<html><head lang=\"pt\"></head></html>"));

    auto none = asText (*qorbridge::provideResource (root.getFullPathName(), "/nohead.html"));
    // With no head tag, the insertion precedes the document and ends with a newline after its last
    // </script>.
    EXPECT_TRUE (none.endsWith ("</script>\n<p>x</p>"));
}

TEST_F (ProviderTest, MissingWebRootAnswersTheFolderPageForEveryPath)
{
    // An empty root path, a folder that does not exist, and a plain file all count as having no
    // web root.
    const juce::StringArray webRoots { juce::String(), root.getChildFile ("nope").getFullPathName(),
                                       root.getChildFile ("app.js").getFullPathName() };
    for (const auto& webRoot : webRoots)
    {
        // Even a path to a file that really exists gets the folder page instead of the file.
        auto r = qorbridge::provideResource (webRoot, "/app.js");
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->mimeType, "text/html; charset=utf-8");
        const auto text = asText (*r);
        EXPECT_TRUE (text.contains ("Pasta da UI nao encontrada"));
        EXPECT_TRUE (text.contains ("Falta a pasta 'dist' ao lado do executavel em:\n"));
        EXPECT_TRUE (text.contains ("npx expo export --platform web"));
    }
}

TEST_F (ProviderTest, RequestsCannotLeaveTheWebRoot)
{
    const auto secretName = outside.getFileName();
    // Plain "..", percent-encoded dots in either case, an encoded slash, and ".." nested after a
    // real segment. Each must yield no resource at all.
    const juce::StringArray paths { "/../" + secretName, "/%2e%2e/" + secretName, "/%2E%2E%2F" + secretName,
                                    "/sub/../../" + secretName, "/.." };
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (qorbridge::provideResource (root.getFullPathName(), path).has_value());
    }
}

TEST (ScriptInsertion, QuotesAndBackslashesInPathsStayInsideTheirStrings)
{
    // The documents folder follows HOME; give it a name with a quote and a backslash and run the
    // inserted globals script to see the value come back intact.
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // HOME gets a last component holding a quote and a backslash. XDG_CONFIG_HOME is pointed under
    // it, so the expected folders below derive from that name.
    auto home = juce::File::createTempFile ("home").getFullPathName() + "/O'Brien\\x";
    juce::File (home).createDirectory();
    setenv ("HOME", home.toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").toRawUTF8(), 1);

    auto insertion = qorbridge::buildHeadInsertion();
    // Keeps the body of the first script element, which is the globals script that comes before
    // the bridge tag.
    auto globals = insertion.upToFirstOccurrenceOf ("</script>", false, false).fromFirstOccurrenceOf ("<script>", false, false);

    juce::JavascriptEngine js;
    // Rewriting "globalThis." to "g." runs the globals into a plain object. If the quote or
    // backslash escaped its string literal, execution would fail or the values would not match.
    EXPECT_TRUE (js.execute ("var g = {};" + globals.replace ("globalThis.", "g.")).wasOk());
    // URIs carry forward slashes only; the quote survives.
    const auto uriHome = "file://" + home.replace ("\\", "/");
    EXPECT_EQ (js.evaluate ("g.__qorPaths.documentDirectory").toString(), uriHome + "/.config/Halvorin/");
    EXPECT_EQ (js.evaluate ("g.__qorPaths.cacheDirectory").toString(), uriHome + "/.config/Halvorin/cache/");
    // Building the insertion also creates the cache folder on disk.
    EXPECT_TRUE (juce::File (home + "/.config/Halvorin/cache").isDirectory());

    // Deletes the temporary parent of home, restores HOME and unsets XDG_CONFIG_HOME.
    juce::File (home).getParentDirectory().deleteRecursively();
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
}
} // namespace
