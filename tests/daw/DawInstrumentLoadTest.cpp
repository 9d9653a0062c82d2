// SFZ instruments loaded into timeline tracks: the loading messages word for word, one load at a
// time engine-wide, loads dropped when their track was replaced, loads stopped between sample
// files (by the engine, or by its release), and the shipped piano.
#include "DawTimelineRig.h"
#include "support/SignalAnalysis.h"
#include "support/SlowAudioFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

namespace
{
using dawtest::utf8;

// Writes the impulse instrument and sets the root path to the temporary folder, so relative names
// like "impulse.sfz" resolve there.
struct InstrumentTimeline : ::testing::Test
{
    void SetUp() override
    {
        sfz = dawtest::writeImpulseInstrument (temp.folder);
        engine->setRootPath (temp.folder.getFullPathName());
    }

    // The number of sounds in the track's synthesiser: 0 when no instrument is loaded, 1 for the
    // impulse instrument.
    int sounds (int slot) { return DawEngineProbe::track (*engine, slot).synth.getNumSounds(); }
    // A direct reference to the engine-wide load flag, so a test can fake a load that is already
    // running.
    std::atomic<bool>& busy() { return DawEngineProbe::instrumentLoadBusy (*engine); }
    juce::String log() { return engine->getLastLoadLog(); }

    dawtest::TempFolder temp;
    juce::File sfz;
    // Held by shared_ptr so that tests can drop it partway through and watch the release.
    std::shared_ptr<DawEngine> engine = DawEngine::create();
};

TEST_F (InstrumentTimeline, SlotFortyIsRefusedWithItsMessage)
{
    // 40 is refused as an invalid slot; 3 gets a different message, for a slot with no active
    // track.
    EXPECT_FALSE (engine->loadTrackInstrument (40, "impulse.sfz"));
    EXPECT_EQ (log(), utf8 ("❌ ERRO: slot inválido (40)."));
    EXPECT_FALSE (engine->loadTrackInstrument (3, "impulse.sfz"));
    EXPECT_EQ (log(), utf8 ("❌ ERRO: slot inválido ou faixa inativa (3)."));
}

TEST_F (InstrumentTimeline, LoadReportsItsSoundsAndMemoryAndRaisesTheRevision)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    // The revision is read before the load, so exactly one increment can be checked.
    const int revision = engine->getStructureRevision();
    ASSERT_TRUE (engine->loadTrackInstrument (slot, "impulse.sfz")) << log();
    EXPECT_EQ (sounds (slot), 1);
    EXPECT_EQ (engine->getStructureRevision(), revision + 1);

    const auto lines = juce::StringArray::fromLines (log());
    ASSERT_EQ (lines.size(), 2) << log();
    // The RAM change may be negative; only the figures are left open, and the rest must match
    // exactly.
    const std::regex first (utf8 ("✅ SUCESSO: 1 amostras prontas no slot 0: impulse\\.sfz \\| RAM \\+-?[0-9]+ MB \\(processo: [0-9]+ MB\\)").toStdString());
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), first)) << lines[0];
    EXPECT_TRUE (lines[1].isNotEmpty()) << "the loader's own line follows";
}

TEST_F (InstrumentTimeline, FailuresSayWhyAndASecondLoadReplacesTheInstrument)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    ASSERT_TRUE (engine->loadTrackInstrument (slot, sfz.getFullPathName()));

    // The failed load empties the slot before it looks for the file.
    EXPECT_FALSE (engine->loadTrackInstrument (slot, "nowhere.sfz"));
    // The message gives the path resolved against the root, followed by the root itself.
    EXPECT_EQ (log(), utf8 ("❌ ERRO: Ficheiro não encontrado: ") + temp.folder.getChildFile ("nowhere.sfz").getFullPathName()
                          + " (rootPath: " + temp.folder.getFullPathName() + ")");
    EXPECT_EQ (sounds (slot), 0) << "the old instrument left before the file was looked for";

    // This SFZ parses but names a sample that does not exist, so it loads 0 samples.
    temp.folder.getChildFile ("hollow.sfz").replaceWithText ("<region> sample=missing.wav\n");
    EXPECT_FALSE (engine->loadTrackInstrument (slot, "hollow.sfz"));
    EXPECT_TRUE (log().startsWith (utf8 ("❌ ERRO: O SFZ foi lido, mas 0 amostras carregadas.\n"))) << log();
    EXPECT_EQ (sounds (slot), 0);

    ASSERT_TRUE (engine->loadTrackInstrument (slot, "impulse.sfz"));
    // Loading the same instrument twice still leaves 1 sound.
    ASSERT_TRUE (engine->loadTrackInstrument (slot, "impulse.sfz"));
    EXPECT_EQ (sounds (slot), 1) << "a load replaces, never adds";
}

TEST_F (InstrumentTimeline, LoadWaitsForTheOneRunningAndWritesNothingMeanwhile)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    engine->setLoadLog ("before");
    // The load below waits until this flag is cleared, without writing to the log.
    busy() = true;  // another load runs
    std::atomic<bool> done { false };
    std::thread worker ([&] {
        engine->loadTrackInstrument (slot, "impulse.sfz");
        done = true;
    });
    // After 300 ms, the worker must still be waiting.
    juce::Thread::sleep (300);
    EXPECT_FALSE (done.load());
    EXPECT_EQ (log(), "before") << "no loading line while the other load runs";
    // Clearing the flag lets the waiting load run to completion.
    busy() = false;
    worker.join();
    EXPECT_TRUE (log().startsWith (utf8 ("✅ SUCESSO: 1 amostras prontas no slot 0"))) << log();
    EXPECT_FALSE (busy().load());
}

TEST_F (InstrumentTimeline, SecondAsynchronousLoadStartsAfterTheFirstSucceeded)
{
    // A bigger instrument, so the first load lasts long enough to be watched.
    std::vector<float> long_ (48000 * 20, 0.25f);
    dawtest::writeFloatWav (temp.folder.getChildFile ("long.wav"), long_);
    temp.folder.getChildFile ("long.sfz").replaceWithText ("<region> sample=long.wav\n");
    const int first = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int second = engine->addTrackOfType ({}, DawTrack::midiTrack);

    // Both loads are queued without waiting; they are expected to run one after the other.
    engine->loadTrackInstrumentAsync (first, "long.sfz");
    engine->loadTrackInstrumentAsync (second, "impulse.sfz");
    const auto secondStarting = utf8 ("⏳ [DAW] A carregar: impulse.sfz");
    bool sawSecondStart = false, firstReadyThen = false;
    // Records whether the first track was loaded at the moment the second load's start line
    // appears; a poll may miss that moment, hence the check below.
    ASSERT_TRUE (dawtest::waitFor ([&] {
        const auto text = log();
        if (! sawSecondStart && text == secondStarting)
        {
            sawSecondStart = true;
            firstReadyThen = sounds (first) == 1;
        }
        return sounds (second) == 1 && log().startsWith (utf8 ("✅"));
    }));
    // Checked only when a poll caught the second load's start line.
    if (sawSecondStart)
        EXPECT_TRUE (firstReadyThen) << "the second load began before the first one had finished";
    EXPECT_EQ (sounds (first), 1);
    EXPECT_TRUE (log().startsWith (utf8 ("✅ SUCESSO: 1 amostras prontas no slot 1: impulse.sfz"))) << log();
}

TEST_F (InstrumentTimeline, AsynchronousLoadForATrackReplacedMeanwhileIsDropped)
{
    const int other = engine->addTrackOfType ({}, DawTrack::midiTrack);
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    // The busy flag keeps the first job waiting, which blocks the pool's thread.
    busy() = true;
    // The pool's one thread is held by a load for another track (waiting for the busy flag), so
    // this load's job cannot look at its track while the slot is empty between removal and reuse.
    engine->loadTrackInstrumentAsync (other, "impulse.sfz");
    engine->loadTrackInstrumentAsync (slot, "impulse.sfz");
    engine->removeTrack (slot);
    // The same slot number is reused for a new track; the queued load must notice that its track
    // changed.
    ASSERT_EQ (engine->addTrackOfType ({}, DawTrack::midiTrack), slot);
    busy() = false;

    ASSERT_TRUE (dawtest::waitFor ([&] { return log().startsWith (utf8 ("⏭️")); })) << log();
    EXPECT_EQ (log(), utf8 ("⏭️ [DAW] Load descartado (faixa 1 mudou): impulse.sfz"));
    EXPECT_EQ (sounds (slot), 0);
    EXPECT_EQ (sounds (other), 1);
}

TEST_F (InstrumentTimeline, EngineReleasedWhileALoadWaitsDoesNotWaitAMinute)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    // The queued load waits on the flag, which is never cleared.
    busy() = true;
    engine->loadTrackInstrumentAsync (slot, "impulse.sfz");
    juce::Thread::sleep (100);
    const auto start = juce::Time::getMillisecondCounter();
    // Dropping the test's owner must not wait for the blocked load.
    engine.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
}

/** An instrument of many short sample files, each opened slowly, to stop a load in the middle. */
struct SlowInstrument : InstrumentTimeline
{
    // Forty files, mapped to keys 40..79.
    static constexpr int numFiles = 40;
    std::shared_ptr<testsupport::SlowWavFormat::Settings> settings = std::make_shared<testsupport::SlowWavFormat::Settings>();
    juce::WaitableEvent thirdFileOpened;

    void SetUp() override
    {
        InstrumentTimeline::SetUp();
        juce::String text;
        for (int i = 0; i < numFiles; ++i)
        {
            dawtest::writeFloatWav (temp.folder.getChildFile ("s" + juce::String (i) + ".wav"), std::vector<float> (2400, 0.25f));
            text << "<region> sample=s" << i << ".wav key=" << (40 + i) << "\n";
        }
        temp.folder.getChildFile ("many.sfz").replaceWithText (text);
        // Each open takes 20 ms, so 40 files opened one after another would take at least 800 ms.
        settings->openDelayMs = 20;
        // Placed first among the engine's audio formats.
        testsupport::SlowWavFormat::putInFront (DawEngineProbe::formats (*engine), settings);
    }

    /** Every file the load may have opened: the third, then one under way on each thread. */
    static int mostOpenedAfterAStopAtTheThird() { return 3 + juce::SystemStats::getNumCpus() + 1; }
};

TEST_F (SlowInstrument, AStoppedLoadEndsBetweenFilesWithNoInstrumentAndLaterLoadsDoNotBegin)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    // A loaded instrument first, so the test can show that the stopped load left none in place.
    ASSERT_TRUE (engine->loadTrackInstrument (slot, "impulse.sfz"));
    auto* self = engine.get();
    // The stop is requested from inside the third open.
    settings->onOpened = [self] (int opened) {
        if (opened == 3)
            self->stopInstrumentLoads();
    };

    EXPECT_FALSE (engine->loadTrackInstrument (slot, "many.sfz"));
    EXPECT_LE (settings->opened.load(), mostOpenedAfterAStopAtTheThird());
    EXPECT_EQ (log(), utf8 ("⏹️ [DAW] Carregamento interrompido: many.sfz"));
    EXPECT_EQ (sounds (slot), 0) << "no instrument put in";
    EXPECT_FALSE (busy().load());

    // After a stop, a later load on a new track returns false and writes nothing to the log.
    const int second = engine->addTrackOfType ({}, DawTrack::midiTrack);
    EXPECT_FALSE (engine->loadTrackInstrument (second, "impulse.sfz"));
    EXPECT_EQ (sounds (second), 0);
    EXPECT_EQ (log(), utf8 ("⏹️ [DAW] Carregamento interrompido: many.sfz")) << "a load that never began says nothing";
}

TEST_F (SlowInstrument, ReleasingTheEngineStopsAQueuedLoadBetweenFiles)
{
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    settings->onOpened = [this] (int opened) {
        if (opened == 3)
            thirdFileOpened.signal();
    };
    engine->loadTrackInstrumentAsync (slot, "many.sfz");
    // The release happens only after the load is known to be running.
    ASSERT_TRUE (thirdFileOpened.wait (10000));

    engine.reset();
    EXPECT_LE (settings->opened.load(), mostOpenedAfterAStopAtTheThird()) << "the release waited for the whole load";
}

TEST (DawShippedPiano, LoadsByRelativeNameAndPlaysMiddleC)
{
    // The test is skipped when the piano files are absent.
    const auto root = juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
    if (! root.getChildFile ("001_piano.sfz").existsAsFile() || root.getChildFile ("Piano").getNumberOfChildFiles (juce::File::findFiles) == 0)
        GTEST_SKIP() << "piano not installed (run scripts/install-piano)";

    dawtest::TimelineRig rig;
    rig.engine->setRootPath (root.getFullPathName());
    const int slot = rig.engine->addTrackOfType ({}, DawTrack::midiTrack);
    ASSERT_TRUE (rig.engine->loadTrackInstrument (slot, "001_piano.sfz")) << rig.engine->getLastLoadLog();
    EXPECT_TRUE (rig.engine->getLastLoadLog().startsWith (utf8 ("✅ SUCESSO: 120 amostras prontas no slot 0: 001_piano.sfz | RAM +")))
        << rig.engine->getLastLoadLog();

    rig.start();
    rig.engine->dawNoteOn (slot, 60, 0.8f);
    rig.render (48000);
    // The first 4800 samples are skipped and 16384 samples are analysed for a fundamental between
    // 100 and 1000 Hz, which must be 261.63 Hz within 2 Hz.
    const int from = 4800, span = 16384;
    EXPECT_NEAR (testsupport::fundamentalFrequencyHz (rig.left.data() + from, span, 48000.0, 100.0, 1000.0), 261.63, 2.0);
}
} // namespace

namespace
{
/** What a track with the shipped drum kit plays for a note, played one way or another. */
std::vector<float> drumHit (const std::function<void (DawEngine&, int slot)>& play)
{
    // Each call uses a fresh rig, so hits played in different ways start from the same state and
    // can be compared sample by sample.
    const auto root = juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
    dawtest::TimelineRig rig;
    rig.engine->setRootPath (root.getFullPathName());
    const int slot = rig.engine->addTrackOfType ({}, DawTrack::midiTrack);
    // An empty result marks a failed load; the ASSERT_FALSE on mapped catches it.
    if (! rig.engine->loadTrackInstrument (slot, "129_percussion.sfz"))
        return {};
    rig.start();
    play (*rig.engine, slot);
    rig.render (24000);
    return rig.left;
}

TEST (DawShippedDrumKit, ModeOneControllerKickPlaysTheKitsHighQ)
{
    if (! juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A/129_percussion.sfz").existsAsFile())
        GTEST_SKIP() << "drum kit not generated (run scripts/install-gm-library)";

    // A standalone hook, with no studio engine involved.
    ControllerMidiHook hook;
    const auto mapped = drumHit ([&hook] (DawEngine& engine, int slot) {
        engine.linkControllerMidi (hook);
        engine.setMidiInputTarget (slot, 1);
        hook.offer (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
        // Unlinked right after the offer, inside the lambda, while the rig's engine still exists.
        engine.unlinkControllerMidi();
    });
    // The velocity 100/127 matches the controller's velocity of 100, so identical output is
    // possible.
    const auto highQ = drumHit ([] (DawEngine& engine, int slot) { engine.dawNoteOn (slot, 27, 100.0f / 127.0f); });
    const auto kick = drumHit ([] (DawEngine& engine, int slot) { engine.dawNoteOn (slot, 36, 100.0f / 127.0f); });

    ASSERT_FALSE (mapped.empty());
    EXPECT_GT (testsupport::rms (mapped.data(), (int) mapped.size()), 0.005);
    // The outputs must be equal sample for sample.
    EXPECT_EQ (mapped, highQ) << "incoming 36 sounds as note 27";
    EXPECT_NE (mapped, kick);
}
} // namespace
