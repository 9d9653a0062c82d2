// The native functions and the "qor_call" routing, called the way the web view calls them (on
// the message thread, each completion expected exactly once).
#include "bridge/ArgCoercion.h"
#include "bridge/NativeGateway.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>

namespace
{
// Same members as the held-calls fixture, but the gateway gets no row-finder list. studio and daw
// stay empty in every test here, so every call runs without an engine.
struct GatewayFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio;
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool pool { 1 };
    qorbridge::WorkerThreads workers;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pick, save;
    bool armed = false;
    qorbridge::NativeGateway gateway { { studio, daw, pool, workers, alive, pick, save, armed } };

    // Calls a native function and returns its single completion value.
    juce::var call (const juce::String& fn, const juce::Array<juce::var>& args)
    {
        // Counts completions. Because result is read straight after invoke returns, these tests
        // rely on each answer arriving synchronously inside invoke.
        int completions = 0;
        juce::var result;
        gateway.invoke (fn, args, [&] (juce::var v) { ++completions; result = v; });
        EXPECT_EQ (completions, 1) << fn;
        return result;
    }
};

// A reply counts as unhandled only when it is an object whose __unhandled property is truthy. A
// void or string reply never counts.
bool isUnhandled (const juce::var& v)
{
    return v.getDynamicObject() != nullptr && (bool) v.getProperty ("__unhandled", false);
}

TEST_F (GatewayFixture, SmallFunctionsAnswerAtOnce)
{
    // qor_ping puts its first argument after "pong: ", so 42 becomes "pong: 42" and a missing
    // argument leaves just the prefix.
    EXPECT_EQ (call ("qor_ping", { "abc" }).toString(), "pong: abc");
    EXPECT_EQ (call ("qor_ping", {}).toString(), "pong: ");
    EXPECT_EQ (call ("qor_ping", { 42 }).toString(), "pong: 42");
    // qor_log answers true even when it is given no line.
    EXPECT_TRUE ((bool) call ("qor_log", { "a line for stderr" }));
    EXPECT_TRUE ((bool) call ("qor_log", {}));
    EXPECT_TRUE ((bool) call ("qor_noteOn", { 60, 0.8 }));
    EXPECT_TRUE ((bool) call ("qor_noteOff", { 60 }));

    // armed starts false and only qor_arm sets it; the note calls above leave it unchanged.
    EXPECT_FALSE (armed);
    EXPECT_TRUE ((bool) call ("qor_arm", {}));
    EXPECT_TRUE (armed);
}

TEST_F (GatewayFixture, QorCallRouting)
{
    // With no arguments there is no command name, and the answer is void rather than the unhandled
    // object.
    EXPECT_TRUE (call ("qor_call", {}).isVoid());
    // An unknown name is unhandled whatever its second argument is: an empty array, a non-array,
    // or nothing.
    EXPECT_TRUE (isUnhandled (call ("qor_call", { "noSuchCommand", juce::Array<juce::var>() })));
    EXPECT_TRUE (isUnhandled (call ("qor_call", { "noSuchCommand", "not an array" })));
    EXPECT_TRUE (isUnhandled (call ("qor_call", { "noSuchCommand" })));
    // Worker commands whose engine does not exist fall through to the message-thread tables.
    EXPECT_TRUE (isUnhandled (call ("qor_call", { "dawExportWav", juce::Array<juce::var> { "/tmp/x.wav" } })));
    // loadSFZ needs the studio engine as well; with studio empty it ends unhandled, like the
    // export above.
    EXPECT_TRUE (isUnhandled (call ("qor_call", { "loadSFZ", juce::Array<juce::var> { 0, "piano.sfz" } })));
    const auto reply = call ("qor_call", { "getEngineLog", juce::Array<juce::var>() });
    // The compact JSON text shows that the unhandled reply carries that one property and nothing
    // else.
    EXPECT_EQ (juce::JSON::toString (reply, true), "{\"__unhandled\": true}");
}

TEST (FileUriToPath, PrefixAndEscapes)
{
    struct Case { const char* in; const char* out; };
    // The scheme is matched without regard to case, percent escapes are decoded to their bytes
    // (%20 to a space, an escaped UTF-8 pair to that pair), a plain path keeps its escapes decoded
    // too, and empty text stays empty.
    const Case cases[] = {
        { "file:///Users/a%20b/out.wav", "/Users/a b/out.wav" },
        { "FILE:///tmp/x.mp3", "/tmp/x.mp3" },
        { "/plain/path%C3%A9.wav", "/plain/path\xc3\xa9.wav" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qorbridge::fileUriToPath (c.in), juce::String::fromUTF8 (c.out)) << c.in;
}

TEST (PickDialog, PadFilesAddMidiLoopsAndWebExportsKeepAudioOnly)
{
    struct Case { const char* kind; bool offersMidi; };
    // Only the "pads" kind offers MIDI. An empty kind, and any other string even if it begins with
    // "midi", gets the audio-only patterns.
    const Case cases[] = { { "", false }, { "pads", true }, { "midi; rm -rf", false } };
    for (const auto& c : cases)
    {
        const auto dialog = qorbridge::pickDialogFor (c.kind);
        // The dialog's pattern string is checked through JUCE's WildcardFileFilter, so it must use
        // the form that filter parses; the "*" lets any directory through.
        const juce::WildcardFileFilter filter (dialog.patterns, "*", {});
        EXPECT_EQ (filter.isFileSuitable (juce::File ("/m/loop.mid")), c.offersMidi) << c.kind;
        EXPECT_TRUE (filter.isFileSuitable (juce::File ("/m/take.wav"))) << c.kind;
        EXPECT_FALSE (filter.isFileSuitable (juce::File ("/m/notes.txt"))) << c.kind;
    }
}

TEST (ArgCoercion, PresentElementsConvertMissingOnesTakeTheDefault)
{
    const juce::Array<juce::var> args { "12", 3.9, -2.7, true, "abc", juce::var() };
    // argInt parses the string "12" and truncates toward zero, so 3.9 gives 3 and -2.7 gives -2.
    EXPECT_EQ (qorbridge::argInt (args, 0, -1), 12);
    EXPECT_EQ (qorbridge::argInt (args, 1, -1), 3);
    EXPECT_EQ (qorbridge::argInt (args, 2, -1), -2);
    // Elements that are present but not numeric ("abc") or void become 0 instead of the default.
    // Only index 6, past the end of the six elements, yields -1.
    EXPECT_EQ (qorbridge::argInt (args, 4, -1), 0);
    EXPECT_EQ (qorbridge::argInt (args, 5, -1), 0);
    EXPECT_EQ (qorbridge::argInt (args, 6, -1), -1);
    EXPECT_DOUBLE_EQ (qorbridge::argDouble (args, 1, 0.0), 3.9);
    EXPECT_DOUBLE_EQ (qorbridge::argDouble (args, 9, 7.5), 7.5);
    EXPECT_FLOAT_EQ (qorbridge::argFloat (args, 2, 0.0f), -2.7f);
    EXPECT_TRUE (qorbridge::argBool (args, 3, false));
    // Index 8 is past the end, so argBool returns its default true and argStr returns empty text.
    EXPECT_TRUE (qorbridge::argBool (args, 8, true));
    EXPECT_EQ (qorbridge::argStr (args, 4), "abc");
    EXPECT_EQ (qorbridge::argStr (args, 8), "");
}
} // namespace

// A project is written whole, byte for byte, only under a project file name; whatever is refused
// leaves the folder as it was.
TEST_F (GatewayFixture, ProjectFilesAreWrittenWholeAndOnlyAsProjects)
{
    // TemporaryFile only supplies an unused path. A directory is made there and deleted at the
    // end.
    juce::TemporaryFile holder;
    const auto folder = holder.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The body holds non-ASCII bytes, escaped quotes and newlines, so a byte-for-byte comparison
    // catches any re-encoding or line-end change.
    const auto text = juce::String::fromUTF8 ("{\n  \"format\": \"halvorin-project\",\n  \"name\": \"Ma\xc3\xa7\xc3\xa3 \\\"x\\\"\"\n}\n");
    const auto song = folder.getChildFile ("song.halvorin");

    auto write = [&] (const juce::String& path, const juce::String& body) {
        return call ("qor_call", { "qor_write_project", juce::Array<juce::var> { path, body } });
    };

    auto written = write (song.getFullPathName(), text);
    EXPECT_TRUE ((bool) written["ok"]) << juce::JSON::toString (written);
    EXPECT_EQ (written["path"].toString(), song.getFullPathName());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (song.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), text) << "the text exactly, line ends and all";
    // The byte count must equal the UTF-8 length of the text, so nothing was added before or after
    // it.
    EXPECT_EQ (bytes.getSize(), text.getNumBytesAsUTF8());

    EXPECT_TRUE ((bool) write ("file://" + folder.getFullPathName().replace (" ", "%20") + "/song.halvorin", "{}\n")["ok"]);
    EXPECT_EQ (song.loadFileAsString(), "{}\n") << "a second save replaces the first";

    struct Refused { juce::String path; };
    // Refused paths: a wrong extension, a name that is only the extension, a relative path, a
    // parent folder that does not exist, and an empty path.
    const Refused refused[] = {
        { folder.getChildFile ("song.txt").getFullPathName() },
        { folder.getChildFile (".halvorin").getFullPathName() },
        { "song.halvorin" },
        { folder.getChildFile ("missing/song.halvorin").getFullPathName() },
        { "" },
    };
    for (const auto& r : refused)
    {
        const auto answer = write (r.path, "{}\n");
        EXPECT_FALSE ((bool) answer["ok"]) << r.path;
        EXPECT_TRUE (answer["error"].toString().isNotEmpty()) << r.path;
    }
    // Exactly one entry remains, so the refused writes created nothing and the accepted ones left
    // no side file behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing but the project, no temporary left";
    EXPECT_EQ (call ("qor_call", { "qor_pick_project", juce::Array<juce::var> { "open" } }).toString(), "")
        << "without a window the dialog answers as cancelled";
    folder.deleteRecursively();
}
