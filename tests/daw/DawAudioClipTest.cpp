// Audio clips: the placeholder answered at once, background decoding through the program's
// formats, edits made while a file decodes, discarded and failed decodes (which leave a reset
// track's new clips and messages alone), the clip report's exact text with any file name, and an
// engine released while a decode runs.
#include "DawTimelineRig.h"
#include "support/SlowAudioFormat.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using dawtest::strictJsonFailures;
using dawtest::utf8;
using dawtest::waitFor;

struct DawAudioClips : ::testing::Test
{
    dawtest::TempFolder temp;
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    juce::File loop = temp.folder.getChildFile ("loop.wav");

    void SetUp() override
    {
        dawtest::writeSineWav (loop, 2.0);
        engine->setRootPath (temp.folder.getFullPathName());
    }

    bool logIs (const juce::String& text) { return engine->getLastLoadLog() == text; }
    bool waitForLog (const char* text) { return waitFor ([&] { return logIs (utf8 (text)); }); }
};

TEST_F (DawAudioClips, ReportIsTheExampleTextBeforeAndAfterDecoding)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    // A MIDI clip on the same track takes id 1: both kinds share one id sequence.
    ASSERT_EQ (engine->addMidiClipFromJson (slot, "{}"), 1);
    const int rev = engine->getStructureRevision();

    const int id = engine->addAudioClipFromFile (slot, "loop.wav", 8.0);
    ASSERT_EQ (id, 2);
    EXPECT_EQ (engine->getStructureRevision(), rev + 1);
    const auto path = loop.getFullPathName();
    const auto midiObject = R"({"id":1,"ty":0,"start":0.0000,"len":4.0000,"notes":0,"g":1.000,"fi":0.0000,"fo":0.0000})";
    const auto placeholder = engine->getTrackClipsJson (slot);
    if (engine->getLastLoadLog() == utf8 ("⏳ Carregando áudio em background: loop.wav"))
        EXPECT_EQ (placeholder, juce::String ("[") + midiObject
                                    + R"(,{"id":2,"ty":1,"start":8.0000,"len":0.0000,"dur":0.000,"off":0.000,"g":1.00,"st":1.000,"fi":0.000,"fo":0.000,"file":")"
                                    + path + "\"}]");

    ASSERT_TRUE (waitForLog ("✅ Clip de áudio pronto: loop.wav")) << engine->getLastLoadLog();
    EXPECT_EQ (engine->getStructureRevision(), rev + 2);
    const auto ready = engine->getTrackClipsJson (slot);
    EXPECT_EQ (ready, juce::String ("[") + midiObject
                          + R"(,{"id":2,"ty":1,"start":8.0000,"len":4.0000,"dur":2.000,"off":0.000,"g":1.00,"st":1.000,"fi":0.000,"fo":0.000,"file":")"
                          + path + "\"}]");
    EXPECT_DOUBLE_EQ (engine->getProjectLengthBeats(), 12.0);

    // The length in beats follows the tempo at the time of the report.
    engine->setBpm (60.0);
    EXPECT_TRUE (engine->getTrackClipsJson (slot).contains (R"("start":8.0000,"len":2.0000,"dur":2.000)"));

    // A muted clip of pan 0 says "mu" and no "pan".
    engine->setClipMute (slot, id, true);
    EXPECT_TRUE (engine->getTrackClipsJson (slot).contains (R"("fo":0.000,"mu":1,"file":)"));

    EXPECT_TRUE (strictJsonFailures ({ placeholder, ready, engine->getAllTrackClipsJson() }).empty());
}

TEST_F (DawAudioClips, EditsMadeWhileTheFileDecodesAreKept)
{
    // The decode takes at least the read-ahead settling time, so edits made at once land on the
    // placeholder; a machine too busy for that gets another try.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        engine->clearAllTracks();
        const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
        const int id = engine->addAudioClipFromFile (slot, loop.getFullPathName(), 2.0);
        ASSERT_GT (id, 0);
        engine->setClipGain (slot, id, 0.5f);
        engine->setClipStretch (slot, id, 8.0);
        engine->setClipFades (slot, id, 40.0, 0.25);
        engine->trimClip (slot, id, 4.0, 0.5, 1.0);
        engine->setClipPan (slot, id, 0.5f);
        const bool editedPlaceholder = engine->getTrackClipsJson (slot).contains ("\"dur\":0.000");

        ASSERT_TRUE (waitForLog ("✅ Clip de áudio pronto: loop.wav")) << engine->getLastLoadLog();
        // 1 s of material at stretch 4 and 120 BPM is 8 beats.
        EXPECT_EQ (engine->getTrackClipsJson (slot),
                   R"([{"id":1,"ty":1,"start":4.0000,"len":8.0000,"dur":2.000,"off":0.500,"g":0.50,"st":4.000,"fi":30.000,"fo":0.250,"pan":0.500,"file":")"
                       + loop.getFullPathName() + "\"}]");
        if (editedPlaceholder)
            return;
    }
    ADD_FAILURE() << "the file always finished decoding before the edits";
}

TEST_F (DawAudioClips, CompressedFilesDecodeThroughTheProgramsFormats)
{
    const auto source = temp.folder.getChildFile ("three.wav");
    const auto encoded = temp.folder.getChildFile ("three.m4a");
    dawtest::writeSineWav (source, 3.0);
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                                   "-c:a", "aac", "-b:a", "128k", encoded.getFullPathName() }));
    ASSERT_TRUE (ffmpeg.waitForProcessToFinish (60000) && ffmpeg.getExitCode() == 0);

    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    ASSERT_EQ (engine->addAudioClipFromFile (slot, "three.m4a", 0.0), 1);
    ASSERT_TRUE (waitForLog ("✅ Clip de áudio pronto: three.m4a")) << engine->getLastLoadLog();
    // The container's exact length: 3 s are 6 beats at 120 BPM.
    EXPECT_TRUE (engine->getTrackClipsJson (slot).contains (R"("start":0.0000,"len":6.0000,"dur":3.000,)"))
        << engine->getTrackClipsJson (slot);
}

TEST_F (DawAudioClips, RemovingTheTrackWhileDecodingDiscardsTheClip)
{
    // The file opens slowly, so the track goes while its decode is under way.
    auto settings = std::make_shared<testsupport::SlowWavFormat::Settings>();
    settings->openDelayMs = 200;
    juce::WaitableEvent opening { true };
    settings->onOpened = [&opening] (int) { opening.signal(); };
    testsupport::SlowWavFormat::putInFront (DawEngineProbe::formats (*engine), settings);

    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    ASSERT_EQ (engine->addAudioClipFromFile (slot, "loop.wav", 0.0), 1);
    ASSERT_TRUE (opening.wait (10000));
    engine->removeTrack (slot);
    ASSERT_EQ (engine->addTrackOfType ("again", DawTrack::audioTrack), slot);
    const int rev = engine->getStructureRevision();

    ASSERT_TRUE (waitForLog ("⏭️ Clip de áudio descartado (faixa mudou): loop.wav")) << engine->getLastLoadLog();
    EXPECT_EQ (engine->getTrackClipsJson (slot), "[]");
    EXPECT_EQ (engine->getTrackSnapshot (slot).clipCount, 0);
    EXPECT_EQ (engine->getStructureRevision(), rev);
}

TEST_F (DawAudioClips, ClearingTheClipsWhileDecodingDiscardsTheClip)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    engine->addAudioClipFromFile (slot, "loop.wav", 0.0);
    engine->clearTrackClips (slot);
    ASSERT_TRUE (waitForLog ("⏭️ Clip de áudio descartado (faixa mudou): loop.wav")) << engine->getLastLoadLog();
    EXPECT_EQ (engine->getTrackClipsJson (slot), "[]");
}

TEST_F (DawAudioClips, AFileThatDoesNotDecodeLeavesNoClip)
{
    temp.folder.getChildFile ("broken.wav").replaceWithText ("RIFF but not really a wave file");
    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    const int rev = engine->getStructureRevision();
    ASSERT_EQ (engine->addAudioClipFromFile (slot, "broken.wav", 1.0), 1);
    ASSERT_TRUE (waitForLog ("❌ ERRO: falha ao decodificar: broken.wav")) << engine->getLastLoadLog();
    EXPECT_EQ (engine->getTrackClipsJson (slot), "[]");
    EXPECT_EQ (engine->getStructureRevision(), rev + 2);
}

TEST_F (DawAudioClips, ADecodeOfATrackResetBeforeItBeganEndsWithoutAWord)
{
    // Both clip-load threads are held, so the decode begins only once the track was replaced.
    auto& pool = DawEngineProbe::clipLoadPool (*engine);
    juce::WaitableEvent release { true };
    for (int i = 0; i < DawLoaders::clipLoadThreads; ++i)
        pool.addJob ([&release] { release.wait (10000); });

    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    ASSERT_EQ (engine->addAudioClipFromFile (slot, "loop.wav", 0.0), 1);
    engine->removeTrack (slot);
    ASSERT_EQ (engine->addTrackOfType ("again", DawTrack::audioTrack), slot);
    engine->setLoadLog ("newer");
    const int rev = engine->getStructureRevision();
    release.signal();

    ASSERT_TRUE (waitFor ([&pool] { return pool.getNumJobs() == 0; }));
    EXPECT_EQ (engine->getLastLoadLog(), "newer") << "the dropped job's message covered a newer one";
    EXPECT_EQ (engine->getTrackClipsJson (slot), "[]");
    EXPECT_EQ (engine->getStructureRevision(), rev);
}

TEST_F (DawAudioClips, AFailedDecodeLeavesTheClipOfTheTrackThatReplacedItsOwn)
{
    // A file that fails slowly, so the clip lock can be held before the failed job reaches it.
    temp.folder.getChildFile ("broken.wav").replaceWithText ("RIFF but not really a wave file");
    auto settings = std::make_shared<testsupport::SlowWavFormat::Settings>();
    settings->openDelayMs = 200;
    juce::WaitableEvent opening { true };
    settings->onOpened = [&opening] (int) { opening.signal(); };
    testsupport::SlowWavFormat::putInFront (DawEngineProbe::formats (*engine), settings);

    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    ASSERT_EQ (engine->addAudioClipFromFile (slot, "broken.wav", 0.0), 1);
    auto& track = DawEngineProbe::track (*engine, slot);
    {
        const std::lock_guard<std::mutex> lock (track.clipLock);
        ASSERT_TRUE (opening.wait (10000));
        juce::Thread::sleep (300); // the open fails and the job comes to the clip lock
        // In the one hold of the lock the job waits for, the slot's track is replaced by one that
        // numbers its clips from 1 again, as removeTrack, addTrackOfType and a first clip would.
        ++track.generation;
        track.audioClips.clear();
        track.midiClips.clear();
        DawClipMidi fresh;
        fresh.id = 1;
        track.midiClips.push_back (fresh);
        track.nextClipId = 2;
    }

    ASSERT_TRUE (waitFor ([&] { return DawEngineProbe::clipLoadPool (*engine).getNumJobs() == 0; }));
    const std::lock_guard<std::mutex> lock (track.clipLock);
    ASSERT_EQ (track.midiClips.size(), 1u) << "the failed decode removed the new track's clip 1";
    EXPECT_EQ (track.midiClips[0].id, 1);
}

TEST_F (DawAudioClips, RefusalsSayWhy)
{
    const int midi = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int audio = engine->addTrackOfType ({}, DawTrack::audioTrack);
    struct Case
    {
        int slot;
        const char* path;
        const char* log;
    };
    const Case cases[] = {
        { 32, "loop.wav", "❌ ERRO: slot inválido ou faixa inativa (32)." },
        { 5, "loop.wav", "❌ ERRO: slot inválido ou faixa inativa (5)." },
        { midi, "loop.wav", "❌ ERRO: o slot 0 não é uma faixa de Áudio." },
        { audio, "missing/none.wav", "❌ ERRO: Áudio não encontrado: missing/none.wav" },
        { audio, "", "❌ ERRO: Áudio não encontrado: " },
    };
    temp.folder.getChildFile ("missing").createDirectory();
    const int rev = engine->getStructureRevision();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.log);
        EXPECT_EQ (engine->addAudioClipFromFile (c.slot, c.path, 0.0), -1);
        EXPECT_EQ (engine->getLastLoadLog(), utf8 (c.log));
    }
    EXPECT_EQ (engine->getStructureRevision(), rev);
}

TEST_F (DawAudioClips, FileNamesWithQuotesBackslashesAndControlCharactersStillGiveJson)
{
    const auto odd = temp.folder.getChildFile (utf8 ("we\"ird\\n\ná\tme\x01.wav"));
    dawtest::writeSineWav (odd, 0.5);
    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    ASSERT_GT (engine->addAudioClipFromFile (slot, odd.getFullPathName(), 0.0), 0);
    ASSERT_TRUE (waitFor ([&] { return engine->getLastLoadLog().startsWith (utf8 ("✅")); }));

    const auto report = engine->getTrackClipsJson (slot);
    EXPECT_TRUE (report.contains (R"(we\"ird\\n)")) << report;
    EXPECT_TRUE (strictJsonFailures ({ report, engine->getAllTrackClipsJson() }).empty()) << report;
    const auto parsed = juce::JSON::parse (report);
    EXPECT_EQ (parsed[0]["file"].toString(), odd.getFullPathName());
}

TEST_F (DawAudioClips, EngineReleasedWhileADecodeRunsStopsCleanly)
{
    const auto longFile = temp.folder.getChildFile ("long.wav");
    dawtest::writeSineWav (longFile, 60.0);
    const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
    for (int i = 0; i < 4; ++i)
        engine->addAudioClipFromFile (slot, "long.wav", i * 4.0);

    // A share held elsewhere (a command's worker thread) is released last, from that thread.
    std::weak_ptr<DawEngine> watch = engine;
    std::thread worker ([share = engine] { juce::Thread::sleep (20); });
    engine.reset();
    worker.join();
    EXPECT_TRUE (watch.expired());
}
} // namespace
