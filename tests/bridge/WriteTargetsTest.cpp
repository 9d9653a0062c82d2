// Every writer of both engines, reached through the command tables as the page reaches them, with
// paths that mean one place to the file system and another to a careless reading: each file is
// written exactly where the path leads or refused, nothing appears anywhere else and no unrelated
// file is replaced. Recordings follow the root folder only where the program may write.
#include "audio/ResolvedPaths.h"
#include "audio/WriteTargets.h"
#include "bridge/DawCommands.h"
#include "bridge/StudioCommands.h"
#include "daw/DawEngine.h"
#include "studio/StudioEngine.h"
#include "support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace
{
using Args = juce::Array<juce::var>;

/** Relative path -> size and first bytes of every file under folder (links not followed). */
std::map<juce::String, juce::String> treeOf (const juce::File& folder)
{
    // Keys are paths relative to the folder, and each value is the file size, a colon and the
    // Base64 of up to 16 leading bytes. Two snapshots therefore differ as soon as an entry is
    // added, removed, resized or rewritten at its start. The walk is recursive but does not
    // descend through links.
    std::map<juce::String, juce::String> tree;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        juce::MemoryBlock head;
        // Only real files are opened. A link is never read through, so a link that leads outside
        // adds nothing of its target's content, and directories keep an empty head.
        if (! file.isSymbolicLink() && file.existsAsFile())
            juce::FileInputStream (file).readIntoMemoryBlock (head, 16);
        // A link is stored as the word "link" whatever it points to. A 12-byte file, for example,
        // gives "12:" followed by the Base64 of those 12 bytes.
        tree[file.getRelativePathFrom (folder)] = file.isSymbolicLink() ? "link" : juce::String (file.getSize()) + ":" + head.toBase64Encoding();
    }
    return tree;
}

// At most four bytes are read, which is enough for the four-character "RIFF" and "MThd" signatures
// used here; a longer signature could never match.
bool startsWithBytes (const juce::File& file, const char* signature)
{
    juce::MemoryBlock head;
    juce::FileInputStream in (file);
    in.readIntoMemoryBlock (head, 4);
    // A file that cannot be opened, such as one that was never written, fails through openedOk. A
    // file shorter than the signature fails on the size test before memcmp reads the buffer.
    return in.openedOk() && head.getSize() >= std::strlen (signature)
        && std::memcmp (head.getData(), signature, std::strlen (signature)) == 0;
}

// Accepts either a leading ID3 tag or an MPEG audio frame sync: 0xff, then a byte whose top three
// bits are set.
bool looksLikeMp3 (const juce::File& file)
{
    juce::MemoryBlock head;
    juce::FileInputStream (file).readIntoMemoryBlock (head, 3);
    const auto* b = static_cast<const unsigned char*> (head.getData());
    // The size test comes first, so files of fewer than three bytes are rejected before b is
    // indexed.
    return head.getSize() >= 3 && (std::memcmp (b, "ID3", 3) == 0 || (b[0] == 0xff && (b[1] & 0xe0) == 0xe0));
}

// Sets an environment variable for the lifetime of the object. On destruction it puts back the
// earlier value, or removes the variable if there was none.
struct EnvironmentVariable
{
    EnvironmentVariable (const char* name, const juce::String& value) : name (name)
    {
        // The old value is copied into a juce::String at once, since the text getenv points to may
        // not outlive the setenv below.
        if (const auto* old = std::getenv (name))
            previous = juce::String (old);
        setenv (name, value.toRawUTF8(), 1);
    }
    ~EnvironmentVariable()
    {
        if (previous.has_value())
            setenv (name, previous->toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    // Not owned: the text must live as long as the object, which string literals do.
    const char* name;
    std::optional<juce::String> previous;
};

// Switches the process working directory to a folder, creating it if needed, for the lifetime of
// the object, and switches back on destruction.
struct WorkingFolder
{
    explicit WorkingFolder (const juce::File& folder)
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }
    ~WorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
    // A default member initialiser runs before the constructor body, so this captures the working
    // directory from before the switch.
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
};

/** A folder the program may not write in: beside the build, in the user's cache folder, in
    /var/tmp, or in the cache folder of the user the test services moved HOME away from (a
    checkout under /tmp and a test HOME under /tmp leave the first two inside the allowed ones). */
juce::File outsideFolderCandidate()
{
    // Used only when set to an absolute path; otherwise the fourth candidate is an empty
    // juce::File.
    const auto realHome = juce::SystemStats::getEnvironmentVariable ("HALVORIN_REAL_HOME", {});
    // Tried in order. getNonexistentChildFile gives each candidate a fresh name, so TearDown
    // removes only the folder this test made.
    const juce::File candidates[] = {
        juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("halvorin-outside", "", false),
        juce::File ("~/.cache").getNonexistentChildFile ("halvorin-outside", "", false),
        juce::File ("/var/tmp").getNonexistentChildFile ("halvorin-outside", "", false),
        realHome.isNotEmpty() && juce::File::isAbsolutePath (realHome)
            ? juce::File (realHome).getChildFile (".cache").getNonexistentChildFile ("halvorin-outside", "", false)
            : juce::File(),
    };
    for (const auto& candidate : candidates)
        if (candidate != juce::File() && ! audio::writableFolder (candidate.getFullPathName()) && candidate.createDirectory())
            return candidate;
    // An empty File makes SetUp's ASSERT_NE stop the test.
    return {};
}

// Members are built in declaration order. outside is chosen while HOME is still the starting one,
// then HOME is moved into allowed, and only then are the two engines created.
struct WriteTargets : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Built before the home member below replaces HOME, so "~/.cache" here still means the cache
    // folder of the home the test started with.
    const juce::File outside = outsideFolderCandidate();
    // A fresh temporary folder for each test; TearDown deletes it together with everything written
    // into it.
    const juce::File allowed = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-targets", "", false);
    // A home of this test's own (so its data folder), so recordings sent there are found and removed.
    const EnvironmentVariable home { "HOME", allowed.getChildFile ("home").getFullPathName() };
    // Constructed after HOME points into allowed, so anything an engine derives from HOME at
    // construction lands inside the test's folder.
    std::unique_ptr<StudioEngine> studio = std::make_unique<StudioEngine>();
    std::shared_ptr<DawEngine> daw = DawEngine::create();
    // 48000 Hz with 256-sample blocks, the same block length that runBlocks feeds to the
    // callbacks.
    testsupport::FakeAudioDevice device { 48000.0, 256 };

    void SetUp() override
    {
        ASSERT_NE (outside, juce::File()) << "no folder outside the allowed ones to test with";
        ASSERT_TRUE (allowed.getChildFile ("home").createDirectory());
        // Both engines are started on the fake device before any command runs, so recording and
        // export see a sample rate and a block size.
        studio->audioDeviceAboutToStart (&device);
        daw->audioDeviceAboutToStart (&device);
    }

    void TearDown() override
    {
        allowed.deleteRecursively();
        outside.deleteRecursively();
    }

    juce::var studioCall (const juce::String& name, const Args& args)
    {
        bool handled = false;
        // Goes through the same command table the page uses, so argument parsing, defaults and
        // path checks are all exercised. handled stays false when the name is not in the table.
        auto answer = qorbridge::dispatchQorCall (*studio, name, args, handled);
        // EXPECT rather than ASSERT: the failure names the command, but the test goes on with the
        // answer, which is void for an unhandled name.
        EXPECT_TRUE (handled) << name;
        return answer;
    }

    juce::var dawCall (const juce::String& name, const Args& args)
    {
        bool handled = false;
        auto answer = qorbridge::dispatchQorDaw (*daw, name, args, handled);
        EXPECT_TRUE (handled) << name;
        return answer;
    }

    /** numBlocks device blocks of both engines, input 0 carrying a tone. */
    void runBlocks (int numBlocks)
    {
        // One input channel and two outputs of 256 samples each, matching the fake device's block
        // size.
        juce::AudioBuffer<float> in (1, 256), out (2, 256);
        for (int i = 0; i < 256; ++i)
            in.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));
        for (int b = 0; b < numBlocks; ++b)
        {
            // The output is cleared before each engine so neither starts from what the other
            // wrote.
            out.clear();
            studio->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(), 2, 256, {});
            out.clear();
            daw->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(), 2, 256, {});
        }
        juce::Thread::sleep (50);
    }
};

struct Writer
{
    const char* name;
    const char* extension;
    std::function<bool (const juce::File&)> holdsItsKind;
    std::function<juce::String (WriteTargets&, const juce::String& path)> write;
};

TEST_F (WriteTargets, EveryWriterWritesExactlyWhereItsPathLeadsOrNothing)
{
    // Something to write for every writer: a drum pad, a MIDI clip, a WAV to convert.
    studioCall ("injectDrumGrid", { 0, 0, R"({"Kick":[1,0,0,0,1,0,0,0]})" });
    // Blocks until the drum grid injected above has been applied, so exportPadMidi and the pad
    // exports find a pattern to write.
    studio->waitForPadMidiEdits();
    dawCall ("dawAddMidiTrack", { "Keys" });
    dawCall ("dawAddMidiClip", { 0, R"({"start":0,"length":1,"notes":[{"b":0,"l":1,"n":60}]})" });
    // The WAV lives inside the allowed folder, so encodeWavToMp3 reads from a permitted place and
    // only its target path varies.
    const auto source = allowed.getChildFile ("source.wav");
    {
        auto stream = std::make_unique<juce::FileOutputStream> (source);
        // createWriterFor takes ownership of the stream only when it succeeds. The unique_ptr
        // therefore keeps the stream until the writer is known to exist and releases it just
        // after; on failure the stream is still deleted.
        std::unique_ptr<juce::AudioFormatWriter> wav (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (wav, nullptr);
        stream.release();
        // 4800 samples at 48000 Hz make a tenth of a second of tone at half scale.
        juce::AudioBuffer<float> tone (1, 4800);
        for (int i = 0; i < 4800; ++i)
            tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
        // The writer is destroyed at the closing brace, which completes the WAV file before any
        // writer below reads it.
        wav->writeFromAudioSampleBuffer (tone, 0, 4800);
    }

    // Every WAV file opens with "RIFF" and every standard MIDI file with "MThd".
    const auto isWav = [] (const juce::File& f) { return startsWithBytes (f, "RIFF"); };
    const auto isMidi = [] (const juce::File& f) { return startsWithBytes (f, "MThd"); };
    // Each row turns the engine's answer into text, so an empty string uniformly means the write
    // was refused.
    const Writer writers[] = {
        { "dawExportWav", "wav", isWav, [] (WriteTargets& t, const juce::String& p) { return t.dawCall ("dawExportWav", { p }).toString(); } },
        { "dawExportMp3", "mp3", looksLikeMp3, [] (WriteTargets& t, const juce::String& p) { return t.dawCall ("dawExportMp3", { p }).toString(); } },
        { "dawStartMasterRec", "wav", isWav,
          [] (WriteTargets& t, const juce::String& p) {
              // A refused start returns empty at once, without running audio or calling stop.
              if (! (bool) t.dawCall ("dawStartMasterRec", { p }))
                  return juce::String();
              // 20 blocks of 256 samples are 5120 samples, about 0.107 s at 48000 Hz, for the
              // master recording to capture.
              t.runBlocks (20);
              return t.dawCall ("dawStopMasterRec", {}).toString();
          } },
        { "exportLivePadsWav", "wav", isWav, [] (WriteTargets& t, const juce::String& p) { return t.studioCall ("exportLivePadsWav", { p }).toString(); } },
        { "exportLivePadsMp3", "mp3", looksLikeMp3,
          [] (WriteTargets& t, const juce::String& p) { return t.studioCall ("exportLivePadsMp3", { p, 128 }).toString(); } },
        { "encodeWavToMp3", "mp3", looksLikeMp3,
          [source] (WriteTargets& t, const juce::String& p) { return t.studioCall ("encodeWavToMp3", { source.getFullPathName(), p }).toString(); } },
        { "exportPadMidi", "mid", isMidi, [] (WriteTargets& t, const juce::String& p) { return t.studioCall ("exportPadMidi", { 0, 0, p }).toString(); } },
        { "exportProjectMidi", "mid", isMidi,
          [] (WriteTargets& t, const juce::String& p) { return t.studioCall ("exportProjectMidi", { p, 120.0, "4/4", "" }).toString(); } },
    };

    // The places: a working folder inside the allowed one, a folder link and a file link that lead
    // out, a document outside and one inside.
    const WorkingFolder working (allowed.getChildFile ("work/deep"));
    // Read back after the switch, so this is the working folder as the system reports it. A path
    // read relative to it would land here, which is why it must stay empty throughout.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    const auto victim = outside.getChildFile ("victim.txt");
    // A file outside the allowed folders with known text; after every place the test checks that
    // it still holds exactly this.
    ASSERT_TRUE (victim.replaceWithText ("someone's notes"));
    const auto document = allowed.getChildFile ("notes.txt");
    // An unrelated file inside the allowed folder. Even where writing is permitted, an existing
    // file the program did not write must not be replaced.
    ASSERT_TRUE (document.replaceWithText ("my own notes"));
    // Creates allowed/linkout as a link to the outside folder, so a path through it looks inside
    // but resolves outside.
    ASSERT_TRUE (outside.createSymbolicLink (allowed.getChildFile ("linkout"), true));
    // The /tmp places are expected to be written only when the temporary folder resolves to
    // exactly /tmp; anywhere else /tmp is outside the allowed folders and they must be refused.
    const bool tmpIsAllowed = audio::resolvedPath (juce::File::getSpecialLocation (juce::File::tempDirectory)) == juce::String ("/tmp");

    struct Place
    {
        juce::String path;
        juce::File expected; // juce::File() when the write must be refused
    };
    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        // A random 24-bit suffix, as in "halvorin-exportPadMidi-1234567", keeps names apart from
        // any file already in /tmp or left by an earlier run.
        const auto unique = juce::String ("halvorin-") + writer.name + "-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff);
        const auto name = unique + "." + writer.extension;
        // A per-writer file link in allowed that leads to victim, under a name with the writer's
        // own extension.
        ASSERT_TRUE (victim.createSymbolicLink (allowed.getChildFile (unique + "-link." + writer.extension), true));
        const juce::File inTmp ("/tmp/" + name);
        // "/../tmp/" and "//tmp/" both resolve to /tmp, because ".." at the root stays at the
        // root, and "/tmp/../../root/" resolves to /root. The next three places reach victim
        // through links or directly. The document must not be overwritten. "%20" in a file URL
        // becomes a space, and "%2525" becomes "%25".
        const Place places[] = {
            { "/../tmp/" + name, tmpIsAllowed ? inTmp : juce::File() },
            { "//tmp/" + name, tmpIsAllowed ? inTmp : juce::File() },
            { "/tmp/../../root/" + name, {} },
            { allowed.getFullPathName() + "/linkout/" + name, {} },
            { allowed.getFullPathName() + "/" + unique + "-link." + writer.extension, {} },
            { victim.getFullPathName(), {} },
            { document.getFullPathName(), {} },
            { "file://" + allowed.getFullPathName() + "/sub%20dir/" + name, allowed.getChildFile ("sub dir/" + name) },
            // Again: the writer's own earlier file is replaced, as the page's repeated exports do.
            { allowed.getFullPathName() + "/sub dir/" + name, allowed.getChildFile ("sub dir/" + name) },
            // "%2525" is how the page writes "%25" in a name: decoded once, and only once.
            { "file://" + allowed.getFullPathName() + "/p%2525q-" + name, allowed.getChildFile ("p%25q-" + name) },
        };
        for (const auto& place : places)
        {
            SCOPED_TRACE (place.path);
            // Snapshots are taken per place, so each expectation compares only what this one write
            // changed.
            const auto allowedBefore = treeOf (allowed);
            const auto outsideBefore = treeOf (outside);
            const auto answer = writer.write (*this, place.path);

            if (place.expected == juce::File())
            {
                // A refusal must answer empty and leave the allowed folder exactly as it was,
                // without even creating a parent folder.
                EXPECT_TRUE (answer.isEmpty()) << answer;
                EXPECT_EQ (treeOf (allowed), allowedBefore);
            }
            else
            {
                EXPECT_TRUE (answer.isNotEmpty());
                EXPECT_TRUE (place.expected.existsAsFile());
                // Checks the content's signature rather than mere existence, so a file of the
                // wrong kind or an empty file fails.
                EXPECT_TRUE (writer.holdsItsKind (place.expected));
                // Inside the allowed folder only the expected file is new.
                auto after = treeOf (allowed);
                // The expected file and its parent folder are dropped from both snapshots. The
                // write may create the folder ("sub dir"), and adding a file may change the
                // folder's own size; every other entry must match.
                if (place.expected.isAChildOf (allowed))
                {
                    after.erase (place.expected.getRelativePathFrom (allowed));
                    after.erase (place.expected.getParentDirectory().getRelativePathFrom (allowed));
                    auto before = allowedBefore;
                    before.erase (place.expected.getRelativePathFrom (allowed));
                    before.erase (place.expected.getParentDirectory().getRelativePathFrom (allowed));
                    EXPECT_EQ (after, before);
                }
                else
                {
                    // The expected file is in /tmp, so nothing at all may change inside the
                    // allowed folder.
                    EXPECT_EQ (after, allowedBefore);
                }
            }
            EXPECT_EQ (treeOf (outside), outsideBefore);
            EXPECT_EQ (victim.loadFileAsString(), "someone's notes");
            EXPECT_EQ (document.loadFileAsString(), "my own notes");
            // A path read relative to the working folder, such as "tmp/name" after losing its
            // leading slash, would appear here.
            EXPECT_TRUE (treeOf (workingFolder).empty()) << "nothing is written from the working folder";
            // Catches the "/tmp/../../root/" place being followed.
            EXPECT_FALSE (juce::File ("/root/" + name).exists());
            // Removes the /tmp file so the next place and the next writer start without it.
            inTmp.deleteFile();
        }
    }
}

TEST_F (WriteTargets, RecordingsFollowTheRootFolderOnlyWhereTheProgramMayWrite)
{
    // The folder recordings fall back to. It must sit inside allowed, as it does when it follows
    // the test's HOME, so that TearDown removes what lands there.
    const auto dataFolder = audio::programDataFolder();
    ASSERT_TRUE (dataFolder.isAChildOf (allowed));
    ASSERT_TRUE (outside.createSymbolicLink (allowed.getChildFile ("linkout"), true));
    // A negative slot means the track could not be added, and startAudioRecording needs a real
    // one.
    const int slot = daw->addTrackOfType ("voice", DawTrack::audioTrack);
    ASSERT_GE (slot, 0);

    struct Case
    {
        juce::String root;
        juce::File folder; // where the recordings go
    };
    // A root inside allowed is used as given. A root outside, one reached through a link, and a
    // file URL whose ".." steps climb to the root and back down into outside all fall back to the
    // data folder.
    const Case cases[] = {
        { allowed.getChildFile ("songs").getFullPathName(), allowed.getChildFile ("songs") },
        { outside.getFullPathName(), dataFolder },
        { allowed.getChildFile ("linkout").getFullPathName(), dataFolder },
        { "file://" + allowed.getFullPathName() + "/../../../../../.." + outside.getFullPathName(), dataFolder },
    };
    // Created before the loop so that the first root exists when it is set.
    allowed.getChildFile ("songs").createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        const auto outsideBefore = treeOf (outside);

        // Each engine keeps its own root: the studio gets it here, and the DAW gets it through
        // dawSetRootPath below.
        studioCall ("setRootPath", { c.root });
        studioCall ("startRecording", {});
        runBlocks (20);
        const auto master = c.folder.getChildFile ("QOR_Master_Record.wav");
        // The studio answers with the master recording as a file URL of QOR_Master_Record.wav in
        // the chosen folder.
        EXPECT_EQ (studioCall ("stopRecording", {}).toString(), "file://" + master.getFullPathName());
        EXPECT_TRUE (startsWithBytes (master, "RIFF"));

        dawCall ("dawSetRootPath", { c.root });
        daw->startAudioRecording (slot, 0);
        runBlocks (20);
        const juce::File take (daw->stopAudioRecording (slot));
        // DAW takes go into a QOR_Recordings folder under the chosen folder and are named with a
        // TrackRec_ prefix.
        EXPECT_EQ (take.getParentDirectory(), c.folder.getChildFile ("QOR_Recordings"));
        EXPECT_TRUE (take.getFileName().startsWith ("TrackRec_"));
        EXPECT_TRUE (startsWithBytes (take, "RIFF"));

        EXPECT_EQ (treeOf (outside), outsideBefore) << "nothing is written outside";
        // Three cases share the data folder and the same master name, so each recording is removed
        // to make the next case prove it wrote its own file.
        master.deleteFile();
        take.deleteFile();
    }
}
} // namespace
