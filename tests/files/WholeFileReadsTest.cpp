// Paths that name no regular file (a device that never ends, a FIFO that blocks its reader, a
// folder) or a text too large to read whole: every loader refuses them at once.
#include "bridge/CommandTables.h"
#include "audio/AudioFormats.h"
#include "sampler/SFZLoader.h"
#include "sampler/WholeFileReads.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
/** Runs `work` on its own thread; true when it finished within the timeout. A hung thread is
    left behind so the test reports the hang instead of hanging itself. */
bool finishesWithin (std::function<void()> work, int seconds = 10)
{
    // The packaged task makes the future ready when work returns. The thread is never joined, so
    // wait_for alone decides the answer: a timeout means work was still running.
    std::packaged_task<void()> task (std::move (work));
    auto done = task.get_future();
    std::thread (std::move (task)).detach();
    return done.wait_for (std::chrono::seconds (seconds)) == std::future_status::ready;
}

// The folder reuses a TemporaryFile's path as a directory. SetUp fills it with a FIFO, a file one
// byte over the size limit, and a small readable SFZ text.
struct UnreadableFiles : ::testing::Test
{
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();
    juce::File fifo, sparse, text;

    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        fifo = folder.getChildFile ("pipe.sfz");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        sparse = folder.getChildFile ("huge.sfz");
        ASSERT_TRUE (sparse.create());
        // Truncate extends the file to maxWholeFileBytes + 1 without writing any data. This tests
        // the size limit without producing that much content.
        ASSERT_EQ (::truncate (sparse.getFullPathName().toRawUTF8(), wholefile::maxWholeFileBytes + 1), 0);
        text = folder.getChildFile ("small.sfz");
        // The arguments ask for UTF-8 with no byte-order mark and "\n" line endings, so the
        // comparison at the end of the next test can be exact.
        ASSERT_TRUE (text.replaceWithText ("<region> sample=missing.wav\n", false, false, "\n"));
    }

    void TearDown() override { folder.deleteRecursively(); }
};

TEST_F (UnreadableFiles, OnlyRegularFilesWithinTheLimitAreRead)
{
    // The oversized file is the one case that is regular but still refused. A missing path and a
    // default File count as neither regular nor readable.
    struct Case { juce::File file; bool regular; bool readable; };
    const Case cases[] = {
        { text, true, true },
        { sparse, true, false },
        { fifo, false, false },
        { juce::File ("/dev/zero"), false, false },
        { folder, false, false },
        { folder.getChildFile ("missing.sfz"), false, false },
        { juce::File(), false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (wholefile::isRegularFile (c.file), c.regular) << c.file.getFullPathName();
        EXPECT_EQ (wholefile::readTextFile (c.file).has_value(), c.readable) << c.file.getFullPathName();
    }
    EXPECT_EQ (wholefile::readTextFile (text).value_or (juce::String()), juce::String ("<region> sample=missing.wav\n"));
}

TEST_F (UnreadableFiles, InstrumentsNamingDevicesOrFifosLoadNothingAndReturn)
{
    const auto includer = folder.getChildFile ("includer.sfz");
    // The includer pulls in a device, a FIFO and an oversized file. Its region's sample, pipe.wav,
    // is also a FIFO, made just below, so a loader that opens samples blindly would block as well.
    ASSERT_TRUE (includer.replaceWithText ("#include \"/dev/zero\"\n#include \"pipe.sfz\"\n#include \"huge.sfz\"\n"
                                           "<region> sample=pipe.wav\n"));
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& path : { juce::File ("/dev/zero"), fifo, sparse, includer })
    {
        // The result is shared and captured by value, so a thread that hangs still writes into
        // live memory after the loop moves on.
        auto result = std::make_shared<SFZLoader::LoadResult>();
        EXPECT_TRUE (finishesWithin ([result, path] {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            *result = SFZLoader::load (path, {}, formats);
        })) << path.getFullPathName();
        // Whether the worker returns or times out, no sound may be loaded.
        EXPECT_TRUE (result->sounds.isEmpty()) << path.getFullPathName();
    }
}

TEST_F (UnreadableFiles, EngineCommandsNamingDevicesOrFifosReturn)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // The engine is shared with each worker thread for the same reason the loader result is.
    auto engine = std::make_shared<StudioEngine>();

    struct Case { const char* command; juce::Array<juce::var> args; };
    const Case cases[] = {
        { "loadInstrument", { 0, "/dev/zero" } },
        { "loadInstrument", { 1, fifo.getFullPathName() } },
        { "loadSFZSync", { 2, "/dev/zero" } },
        { "loadSFZSync", { 3, fifo.getFullPathName() } },
        { "loadMidi", { "/dev/zero" } },
        { "loadMidi", { fifo.getFullPathName() } },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (finishesWithin ([engine, &c] {
            bool handled = false;
            qorbridge::dispatchQorCall (*engine, c.command, c.args, handled);
        })) << c.command << " " << c.args[c.args.size() - 1].toString();
        // Every command must leave the engine log starting with the failure marker, showing that
        // it refused the path rather than doing nothing.
        EXPECT_TRUE (engine->getEngineLogText().startsWith (juce::String::fromUTF8 ("❌"))) << engine->getEngineLogText();
    }
}
} // namespace
