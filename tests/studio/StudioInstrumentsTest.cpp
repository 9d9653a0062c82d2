// Instruments in studio channels: the program → catalog mapping, loading by program, by path,
// on the loader thread and synchronously, with generated tone instruments whose pitch tells which
// file a channel plays; and the real piano and drum kit from the instruments folder.
#include "StudioFixtures.h"

#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using studiotest::TempFolder;

// A plain const char* converts to juce::String only correctly as ASCII; the log texts contain
// emoji and accents, so they are built from UTF-8 for comparison.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Members are destroyed in reverse order, so the engine goes before the temporary folder it reads
// from is deleted, and both go before JUCE shuts down.
struct StudioInstruments : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempFolder temp;
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();

    // Pointing the root at the temporary folder lets relative names and program loads resolve to
    // the generated tone files.
    void SetUp() override { engine->setRootPath (temp.folder.getFullPathName()); }

    // Waits up to 10 s for the loader thread to go idle; false means it was still busy.
    bool waitForLoader() { return studiotest::waitFor ([this] { return ! engine->isLoaderBusy(); }, 10000); }
};

TEST (StudioCatalog, ProgramsMapOntoCatalogEntries)
{
    struct Case { int program, id; };
    // Shows the mapping's edges: -5 clamps to id 0 and 200 to id 130, while programs 104, 106 and
    // 107 all share id 24.
    const Case cases[] = { { 0, 0 }, { -5, 0 }, { 115, 128 }, { 104, 24 }, { 106, 24 }, { 107, 24 }, { 47, 47 },
                           { 128, 128 }, { 129, 129 }, { 200, 130 }, { 36, 33 }, { 30, 27 }, { 29, 28 },
                           { 45, 42 }, { 52, 91 }, { 100, 91 }, { 112, 128 }, { 127, 128 }, { 105, 105 },
                           { 111, 109 }, { 7, 5 }, { 60, 56 } };
    for (const auto& c : cases)
        EXPECT_EQ (StudioEngine::mapGmToSfzId (c.program), c.id) << "program " << c.program;
}

TEST (StudioCatalog, EveryMappedIdNamesAFileWhoseNumberIsTheIdPlusOne)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto engine = std::make_unique<StudioEngine>();
    // The range runs past both ends of 0..127 so that clamped programs must also land on an id the
    // catalog holds exactly once.
    for (int program = -2; program <= 140; ++program)
    {
        const int id = StudioEngine::mapGmToSfzId (program);
        ASSERT_EQ (engine->getInstrumentMap().count (id), 1u) << "program " << program;
    }
    // File names start with a three-digit number one above the id, e.g. id 0 is "001_piano" and id
    // 128 is "129_percussion".
    for (const auto& [id, name] : engine->getInstrumentMap())
        EXPECT_EQ (name.substring (0, 3).getIntValue(), id + 1) << name;
}

TEST_F (StudioInstruments, ProgramLoadsPickTheCatalogFileAndMarkDrumKits)
{
    // One tone instrument is written per catalog entry, so the pitch a channel plays identifies
    // which id was loaded.
    studiotest::writeCatalogInstruments (temp.folder, engine->getInstrumentMap());

    struct Case { int channel, program, id; bool drumKit; };
    // Channel 9 loads id 128 whatever the program. Ids 47, 128 and 130 are marked as drum kits on
    // any channel.
    const Case cases[] = { { 9, 0, 128, true },  { 3, 47, 47, true }, { 0, 115, 128, true },
                           { 5, 104, 24, false }, { 1, 0, 0, false },  { 3, 0, 0, false },
                           { 9, 40, 128, true },  { 15, 200, 130, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + "," + juce::String (c.program));
        // The MIDI-file flag is set beforehand so the check after loading shows that a program
        // load clears it.
        engine->setMidiFileChannel (c.channel, true);
        engine->loadInstrumentByProgram (c.channel, c.program);

        // With 10 Hz between ids, a 4 Hz tolerance accepts only the expected id.
        EXPECT_NEAR (studiotest::channelTone (*engine, c.channel), studiotest::toneForCatalogId (c.id), 4.0);
        EXPECT_EQ (gChannelIsDrumKit[(size_t) c.channel].load(), c.drumKit);
        EXPECT_FALSE (engine->isMidiFileChannel (c.channel));
        // The log names the channel 1-based, e.g. channel 9 appears as 10.
        EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("🎹 Instrumento carregado no Canal ")
                                                             + juce::String (c.channel + 1) + "\n"))
            << engine->getEngineLogText();
    }
}

TEST_F (StudioInstruments, ProgramLoadsNeedARoot)
{
    studiotest::writeCatalogInstruments (temp.folder, engine->getInstrumentMap());
    // With an empty root, a program load has no folder to look in.
    engine->setRootPath ("");
    engine->loadInstrumentByProgram (2, 0);
    EXPECT_EQ (engine->getChannelSynth (2).getNumSounds(), 0);
    EXPECT_TRUE (engine->getEngineLogText().startsWith ("Motor a aguardar"));
}

TEST_F (StudioInstruments, MissingFileKeepsTheCurrentInstrument)
{
    const auto tone = studiotest::writeToneInstrument (temp.folder, "tone", 440.0);
    engine->loadInstrument (6, tone.getFullPathName());
    // ASSERT rather than EXPECT: the later checks only mean something if the 440 Hz instrument
    // really loaded.
    ASSERT_NEAR (studiotest::channelTone (*engine, 6), 440.0, 4.0);

    // Three failing paths: a missing file, a directory and a relative name. Each is reported with
    // the path exactly as given, and the channel keeps its previous sounds.
    for (const auto& path : { temp.folder.getChildFile ("absent.sfz").getFullPathName(), temp.folder.getFullPathName(),
                              juce::String ("relative/name.sfz") })
    {
        engine->loadInstrument (6, path);
        EXPECT_EQ (engine->getEngineLogText(), utf8 ("❌ Erro: Ficheiro SFZ não encontrado: ") + path);
        EXPECT_NEAR (studiotest::channelTone (*engine, 6), 440.0, 4.0) << path;
    }
}

TEST_F (StudioInstruments, SecondAsyncLoadIsDroppedWhileTheFirstRuns)
{
    studiotest::writeToneInstrument (temp.folder, "first", 330.0);
    studiotest::writeToneInstrument (temp.folder, "second", 660.0);

    {
        // Holding channel 0's own lock keeps the loader thread from publishing its sounds, so the
        // first load is certainly still running when the second request arrives.
        const juce::ScopedLock hold (engine->getChannelSynth (0).getSynthLock());
        engine->loadSFZ (0, "first.sfz");
        // The loader counts as busy as soon as loadSFZ returns, before any sound is published.
        EXPECT_TRUE (engine->isLoaderBusy());
        EXPECT_EQ (engine->getEngineLogText(), utf8 ("⏳ A preparar carregamento: first.sfz..."));

        // While the loader is busy, a request on another channel is refused and reported in both
        // logs.
        engine->loadSFZ (1, "second.sfz");
        EXPECT_EQ (engine->getEngineLogText(), utf8 ("⏳ A aguardar o carregamento anterior..."));
        EXPECT_EQ (engine->getMidiLog(), utf8 ("⚠️ Já existe um instrumento a ser carregado. Aguarde..."));
    }

    // Leaving the scope released the lock, so the first load can now publish and finish.
    ASSERT_TRUE (waitForLoader());
    EXPECT_EQ (engine->getEngineLogText(), utf8 ("✅ SUCESSO: Banda preparada!"));
    EXPECT_NEAR (studiotest::channelTone (*engine, 0), 330.0, 4.0);
    EXPECT_EQ (engine->getChannelSynth (1).getNumSounds(), 0) << "the dropped request is not queued";

    // The next request after the first finished is taken (joining the finished thread).
    engine->loadSFZ (1, "second.sfz");
    ASSERT_TRUE (waitForLoader());
    // Channel 1 gains sounds only from this later request.
    EXPECT_NEAR (studiotest::channelTone (*engine, 1), 660.0, 4.0);
}

TEST_F (StudioInstruments, AsyncLoadOfAMissingFileLeavesTheChannelSilent)
{
    // The channel first holds a working instrument so the next step can show what a failed
    // asynchronous load does to it.
    engine->loadInstrument (2, studiotest::writeToneInstrument (temp.folder, "tone", 440.0).getFullPathName());
    engine->loadSFZ (2, "absent.sfz");
    ASSERT_TRUE (waitForLoader());
    EXPECT_EQ (engine->getEngineLogText(), utf8 ("❌ ERRO: Ficheiro não encontrado."));
    // Unlike loadInstrument, a failed asynchronous load leaves the channel with no sounds rather
    // than keeping the old ones.
    EXPECT_EQ (engine->getChannelSynth (2).getNumSounds(), 0);
}

TEST_F (StudioInstruments, SyncLoadWaitsForARunningAsyncLoad)
{
    studiotest::writeToneInstrument (temp.folder, "first", 330.0);
    studiotest::writeToneInstrument (temp.folder, "second", 660.0);

    std::thread syncLoad;
    juce::String logWhileWaiting;
    double started = 0.0;
    {
        const juce::ScopedLock hold (engine->getChannelSynth (0).getSynthLock());
        engine->loadSFZ (0, "first.sfz");
        started = juce::Time::getMillisecondCounterHiRes();
        // loadSFZSync blocks until the running load ends, so it runs on its own thread while this
        // thread keeps the lock.
        syncLoad = std::thread ([this] { engine->loadSFZSync (1, "second.sfz"); });
        juce::Thread::sleep (300);
        // After 300 ms with the lock held, the log still shows the first load, so the synchronous
        // load has not yet written to it.
        logWhileWaiting = engine->getEngineLogText();
        EXPECT_EQ (engine->getChannelSynth (1).getNumSounds(), 0);
    }
    // join returns only after the lock was released, the first load finished and the synchronous
    // load ran.
    syncLoad.join();
    const double waited = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_EQ (logWhileWaiting, utf8 ("⏳ A preparar carregamento: first.sfz..."));
    EXPECT_GE (waited, 300.0);
    // The count of prepared samples matches the one region of the tone instrument.
    EXPECT_EQ (engine->getEngineLogText(), utf8 ("✅ SUCESSO: Banda preparada! 1 amostras prontas."));
    EXPECT_FALSE (engine->isLoaderBusy());
    EXPECT_NEAR (studiotest::channelTone (*engine, 0), 330.0, 4.0);
    EXPECT_NEAR (studiotest::channelTone (*engine, 1), 660.0, 4.0);
}

TEST_F (StudioInstruments, OnlyTheSyncLoadUsesTheLooseLookUp)
{
    // A folder name with a space and mixed-case names, so each path below differs from the files
    // on disk only in letter case or in form.
    studiotest::writeToneInstrument (temp.folder.getChildFile ("My Kit"), "BrightTone", 550.0);
    struct Case { const char* label; juce::String path; };
    const Case cases[] = {
        { "absolute, other letter case", temp.folder.getChildFile ("my kit").getChildFile ("BRIGHTTONE.sfz").getFullPathName() },
        { "file URL", "file://" + temp.folder.getChildFile ("My Kit/BrightTone.sfz").getFullPathName() },
        { "relative to the root, other letter case", "my kit/brighttone.SFZ" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The asynchronous path resolves none of these forms and must report the file as missing
        // and leave the channel empty.
        engine->loadSFZ (3, c.path);
        ASSERT_TRUE (waitForLoader());
        EXPECT_EQ (engine->getEngineLogText(), utf8 ("❌ ERRO: Ficheiro não encontrado."));
        EXPECT_EQ (engine->getChannelSynth (3).getNumSounds(), 0);

        // The synchronous load on the same channel and path finds the file and replaces the empty
        // state.
        engine->loadSFZSync (3, c.path);
        EXPECT_NEAR (studiotest::channelTone (*engine, 3), 550.0, 4.0);
        EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("✅ SUCESSO: Banda preparada! "))) << engine->getEngineLogText();
    }
}

TEST_F (StudioInstruments, SyncLoadFailuresAreReportedAndReleaseTheLoader)
{
    engine->loadInstrument (4, studiotest::writeToneInstrument (temp.folder, "tone", 440.0).getFullPathName());

    // A missing file still ends with the loader released and the channel emptied; the error
    // message ends with the requested name.
    engine->loadSFZSync (4, "nowhere/absent.sfz");
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("❌ ERRO: Ficheiro não encontrado: ")));
    EXPECT_TRUE (engine->getEngineLogText().endsWith ("absent.sfz")) << "names the file asked for";
    EXPECT_FALSE (engine->isLoaderBusy());
    EXPECT_EQ (engine->getChannelSynth (4).getNumSounds(), 0);

    // The region names a WAV that does not exist, so the SFZ parses but yields zero samples, which
    // is reported as its own error.
    temp.folder.getChildFile ("empty.sfz").replaceWithText ("<region> sample=missing.wav\n");
    engine->loadSFZSync (4, "empty.sfz");
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("❌ ERRO: O SFZ foi lido, mas 0 amostras carregadas.\n")))
        << engine->getEngineLogText();
    EXPECT_FALSE (engine->isLoaderBusy());
}

TEST_F (StudioInstruments, ChannelSixteenIsIgnoredByEveryLoad)
{
    studiotest::writeCatalogInstruments (temp.folder, engine->getInstrumentMap());
    const auto tone = studiotest::writeToneInstrument (temp.folder, "tone", 440.0);
    // The log is captured before any call so that the end of the test can show no call wrote to
    // it.
    const auto before = engine->getEngineLogText();

    // 16 is one past the last channel and -1 is below the first; every load entry point must
    // return without touching the log, the loader or any sampler.
    for (int channel : { 16, -1 })
    {
        engine->loadInstrumentByProgram (channel, 0);
        engine->loadInstrument (channel, tone.getFullPathName());
        engine->loadSFZ (channel, "tone.sfz");
        engine->loadSFZSync (channel, "tone.sfz");
    }

    EXPECT_EQ (engine->getEngineLogText(), before);
    EXPECT_FALSE (engine->isLoaderBusy());
    for (int c = 0; c < StudioEngine::numChannels; ++c)
        EXPECT_EQ (engine->getChannelSynth (c).getNumSounds(), 0);
}

// The instruments the program ships: the piano (installed by scripts/install-piano) and the drum
// kit (generated by tools/drumkit), loaded from the instruments folder the page points at.
struct ShippedInstruments : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // HALVORIN_ASSETS_FALLBACK locates the assets; the instruments folder under it is used as the
    // engine root.
    juce::File root = juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();

    void SetUp() override { engine->setRootPath (root.getFullPathName()); }

    // Passes when the channel holds sounds and the given note renders with an RMS above 0.005.
    void expectPlayable (int channel, int note)
    {
        EXPECT_GT (engine->getChannelSynth (channel).getNumSounds(), 0) << engine->getEngineLogText();
        const auto samples = studiotest::renderNote (*engine, channel, note);
        EXPECT_GT (testsupport::rms (samples.data(), (int) samples.size()), 0.005) << "note " << note;
    }
};

TEST_F (ShippedInstruments, PianoLoadsByProgram)
{
    auto samples = root.getChildFile ("Piano");
    // Skips rather than fails when either the SFZ or the sample files are absent.
    if (! root.getChildFile ("001_piano.sfz").existsAsFile() || samples.getNumberOfChildFiles (juce::File::findFiles) == 0)
        GTEST_SKIP() << "piano not installed (run scripts/install-piano)";

    // Program 0 on channel 0 maps to id 0, so the file loaded is "001_piano.sfz".
    engine->loadInstrumentByProgram (0, 0);
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("🎹 Instrumento carregado no Canal 1\n✅ SUCESSO")))
        << engine->getEngineLogText();
    EXPECT_FALSE (gChannelIsDrumKit[0].load());
    expectPlayable (0, 69);

    // The synchronous path by relative name reaches the same file.
    engine->loadSFZSync (1, "001_piano.sfz");
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("✅ SUCESSO: Banda preparada! "))) << engine->getEngineLogText();
    expectPlayable (1, 60);
}

TEST_F (ShippedInstruments, DrumKitLoadsOnTheDrumChannel)
{
    if (! root.getChildFile ("129_percussion.sfz").existsAsFile())
        GTEST_SKIP() << "drum kit not generated (build tools/drumkit and run scripts/install-generated-assets)";

    // On channel 9, program 0 maps to drum kit id 128, the "129_percussion.sfz" file.
    engine->loadInstrumentByProgram (9, 0);
    EXPECT_TRUE (gChannelIsDrumKit[9].load());
    EXPECT_TRUE (engine->getEngineLogText().startsWith (utf8 ("🎹 Instrumento carregado no Canal 10\n✅ SUCESSO")))
        << engine->getEngineLogText();
    expectPlayable (9, 36);
    expectPlayable (9, 38);
}
} // namespace
