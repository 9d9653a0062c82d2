// The page-side object, run under node with a stand-in for WebKit's message handler: listener
// bookkeeping, payload decoding and what emitEvent posts.
#include "bridge/webview/PageScript.h"

#include <gtest/gtest.h>

namespace
{
// Looks only in two fixed locations. An empty File means node was not found, and the fixture then
// skips its tests.
juce::File findNode()
{
    for (const auto* candidate : { "/usr/bin/node", "/usr/local/bin/node" })
        if (juce::File (candidate).existsAsFile())
            return juce::File (candidate);

    return {};
}

// Runs the page script, then `body`, and answers what the body printed as JSON.
juce::var runInNode (const juce::String& body)
{
    // The script is built in order: a fake window.webkit handler that stores each posted message
    // in `posted`, a silenced console.error, the page script announcing two function names, and
    // finally the test body.
    const auto node = findNode();
    juce::TemporaryFile script (".js");
    script.getFile().replaceWithText (
        "const posted = [];\n"
        "globalThis.window = { webkit: { messageHandlers: { __juce__: { postMessage: (t) => posted.push(t) } } } };\n"
        "console.error = () => {};\n"
        + qorweb::buildPageScript ({ "qor_log", "qor_call" }) + "\n" + body);

    juce::ChildProcess process;

    // Only standard output is captured. If node cannot start, an empty var comes back and the
    // test's assertions fail.
    if (! process.start (juce::StringArray { node.getFullPathName(), script.getFile().getFullPathName() },
                         juce::ChildProcess::wantStdOut))
        return {};

    // The body is expected to print a single JSON value. That printed text is parsed into the var
    // the test checks.
    const auto output = process.readAllProcessOutput();
    return juce::JSON::parse (output);
}

class PageScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp stops every test in this fixture when node is absent.
        if (findNode() == juce::File())
            GTEST_SKIP() << "node is not installed";
    }
};

TEST_F (PageScriptTest, AnnouncesFunctionsAndPlatform)
{
    const auto result = runInNode ("console.log(JSON.stringify(window.__JUCE__.initialisationData));");
    // Both sides are re-serialised through juce::JSON, so only structure and values are compared,
    // not node's formatting. The platform must be announced as linux.
    EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (
        juce::JSON::parse ("{\"__juce__functions\":[\"qor_log\",\"qor_call\"],\"__juce__platform\":[\"linux\"]}"), true));
}

TEST_F (PageScriptTest, EventsReachTheirListenersWithDecodedPayloads)
{
    struct Case { juce::var payload; const char* expectedJson; };
    const Case cases[] = {
        { juce::JSON::parse ("{\"promiseId\":1,\"result\":[1,\"a\"]}"), "{\"promiseId\":1,\"result\":[1,\"a\"]}" },
        { "{\"rev\":4}", "\"{\\\"rev\\\":4}\"" },   // text stays text
        { juce::String (juce::CharPointer_UTF8 ("ol\xc3\xa1 \xf0\x9f\x8e\xb9")), "\"ol\xc3\xa1 \xf0\x9f\x8e\xb9\"" },
        { 2.5, "2.5" },
        { juce::var(), "null" },
    };

    for (const auto& c : cases)
    {
        // Each case runs in a fresh node process with one listener on event 'e'. The listener
        // records JSON.stringify of what it got. An object payload therefore stays structured, a
        // text payload becomes one quoted string, and non-ASCII text arrives unchanged.
        const auto result = runInNode (
            "const got = [];\n"
            "window.__JUCE__.backend.addEventListener('e', (p) => got.push(JSON.stringify(p)));\n"
            + qorweb::buildEmitScript ("e", c.payload) + "\n"
            "console.log(JSON.stringify(got));");

        ASSERT_TRUE (result.isArray()) << c.expectedJson;
        ASSERT_EQ (result.size(), 1) << c.expectedJson;
        EXPECT_EQ (result[0].toString(), juce::String (juce::CharPointer_UTF8 (c.expectedJson)));
    }
}

TEST_F (PageScriptTest, RemovedOrFailingListenersDoNotDisturbTheOthers)
{
    // The first emit reaches 'first' and 'third' even though the second listener throws. Removing
    // 'first' by its returned token, and ignoring an unknown token, leaves only 'third' for the
    // second emit. The unheard event and the 'other' listener add nothing.
    const auto result = runInNode (
        "const b = window.__JUCE__.backend; const got = [];\n"
        "const first = b.addEventListener('e', (p) => got.push('first'));\n"
        "b.addEventListener('e', () => { throw new Error('listener bug'); });\n"
        "b.addEventListener('e', (p) => got.push('third'));\n"
        "b.addEventListener('other', (p) => got.push('other'));\n"
        + qorweb::buildEmitScript ("e", 1) + "\n"
        "b.removeEventListener(first);\n"
        "b.removeEventListener('not a token');\n"
        + qorweb::buildEmitScript ("e", 2) + "\n"
        + qorweb::buildEmitScript ("nobody_listens", 3) + "\n"
        "console.log(JSON.stringify(got));");

    EXPECT_EQ (juce::JSON::toString (result, true), "[\"first\", \"third\", \"third\"]");
}

TEST_F (PageScriptTest, EmitEventPostsOneJsonText)
{
    // resultId 0 checks that a falsy value is still posted.
    const auto result = runInNode (
        "window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'qor_call', params: ['x', [1]], resultId: 0 });\n"
        "console.log(JSON.stringify(posted));");

    ASSERT_EQ (result.size(), 1);
    // Each posted entry is one JSON text holding both the event id and the payload, so it is
    // parsed a second time here.
    const auto message = juce::JSON::parse (result[0].toString());
    EXPECT_EQ (message["eventId"].toString(), "__juce__invoke");
    EXPECT_EQ (message["payload"]["name"].toString(), "qor_call");
    EXPECT_EQ (message["payload"]["params"].size(), 2);
    EXPECT_EQ (static_cast<int> (message["payload"]["resultId"]), 0);
}
} // namespace
