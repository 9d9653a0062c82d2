// Loading MIDI files into pads: whole-bar loop lengths, tempo independence, the drum channel,
// and the three failures that leave the pad empty.
#include "LiveFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace livetest;

namespace
{
struct LoopLoadFixture : ::testing::Test
{
    TempFolder temp;
    LiveRig rig;
    StudioEngine& engine = *rig.engine;

    juce::File file (const juce::String& name) const { return temp.folder.getChildFile (name); }

    std::vector<double> eventTimes (int channel, int pad) const
    {
        std::vector<double> times;
        // Collects every event's time, end-of-track included, so the last entry is where the loop
        // ends.
        for (const auto* holder : engine.getPadSequence (channel, pad))
            times.push_back (holder->message.getTimeStamp());
        return times;
    }
};

/** A file that exists but cannot be opened for reading: a file without permissions, or for a
    user whom permissions do not stop, a write-only kernel setting. */
juce::File unreadableFile (const juce::File& folder)
{
    auto locked = folder.getChildFile ("locked.mid");
    // Written first so that the file exists; the permission change then makes opening it fail for
    // ordinary users.
    locked.replaceWithText ("MThd");
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    if (juce::FileInputStream (locked).openedOk())
        return juce::File ("/proc/sys/vm/compact_memory");
    return locked;
}
} // namespace

TEST_F (LoopLoadFixture, LoopsAreRoundedToWholeBars)
{
    struct Case
    {
        double lastBeat;
        double expectedLength;
    };
    // A last note ending at beat 3 (1.5 reference seconds) is one bar; at beat 5 (2.5), two.
    const Case cases[] = { { 3.0, 2.0 }, { 5.0, 4.0 }, { 4.0, 2.0 }, { 7.5, 4.0 }, { 8.5, 6.0 }, { 0.0, 2.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lastBeat);
        std::vector<Note> notes;
        // Each case is one note from beat 0 lasting lastBeat beats, ending at lastBeat / 2 s,
        // rounded up to 2 s bars. So 7.5 gives 3.75 and then 4, 8.5 gives 4.25 and then 6, and an
        // exact 4 beats stays at 2. With lastBeat 0 no note is written, and the empty file still
        // gets one bar.
        if (c.lastBeat > 0.0)
            notes.push_back ({ 0.0, c.lastBeat });
        // The same file name and pad are reused for every case, so each load replaces the previous
        // loop.
        rig.loadLoop (4, 3, writeMidiLoop (file ("bars.mid"), notes));
        EXPECT_DOUBLE_EQ (engine.getPadLoopLength (4, 3), c.expectedLength);
        EXPECT_DOUBLE_EQ (engine.sequenceLength (4, 3), c.expectedLength);
        EXPECT_TRUE (engine.getEngineLogText().startsWith ("Pad 3 sanitizado e carregado com sucesso!"));
    }
}

TEST_F (LoopLoadFixture, AFileAtAnotherTempoKeepsItsBeats)
{
    rig.loadLoop (5, 0, writeMidiLoop (file ("slow.mid"), { { 0.0, 1.0 }, { 1.0, 1.0 }, { 2.0, 1.0 } }, 90.0));
    // Beats of 0.5 reference seconds whatever the file's tempo; only the notes and the end remain.
    EXPECT_EQ (eventTimes (5, 0), (std::vector<double> { 0.0, 0.5, 0.5, 1.0, 1.0, 1.5, 2.0 }));
    // The end-of-track event sits at the rounded bar, 2.0 s, not at the last note-off at 1.5 s.
    EXPECT_DOUBLE_EQ (engine.getPadLoopLength (5, 0), 2.0);
}

TEST_F (LoopLoadFixture, NotesMoveToThePadsChannelOrToTheDrumChannel)
{
    struct Case
    {
        juce::String name;
        int channel;
        int expectedMidiChannel;
    };
    // By these cases, names with drum or percussion words, or timpani, land on channel 10 whatever
    // their case. Other names land on the pad's channel plus one, so channel 6 gives 7 and channel
    // 0 gives 1.
    const Case cases[] = { { "Piano groove", 6, 7 }, { "Bateria Rock", 6, 10 }, { "PERCUSSION 2", 2, 10 },
                           { "timpani roll", 0, 10 }, { "bass", 0, 1 } };
    // Written once on MIDI channel 3, so every expected channel comes from a rewrite of the notes.
    const auto source = writeMidiLoop (file ("notes.mid"), { { 0.0, 1.0 }, { 1.0, 1.0 } }, 120.0, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.loadLoop (c.channel, 1, source, c.name);
        const auto& sequence = engine.getPadSequence (c.channel, 1);
        // Two notes give four note events plus the end-of-track event.
        ASSERT_EQ (sequence.getNumEvents(), 5);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (sequence.getEventPointer (i)->message.getChannel(), c.expectedMidiChannel);
        EXPECT_TRUE (sequence.getEventPointer (4)->message.isEndOfTrackMetaEvent());
    }
}

TEST_F (LoopLoadFixture, FailuresReportAndLeaveTheLoopEmpty)
{
    file ("not-midi.mid").replaceWithText ("this is not a standard MIDI file at all");
    const auto locked = unreadableFile (temp.folder);
    ASSERT_TRUE (locked.existsAsFile());
    ASSERT_FALSE (juce::FileInputStream (locked).openedOk());

    struct Case
    {
        juce::String path;
        juce::String message;
    };
    const Case cases[] = {
        { file ("absent").getChildFile ("missing.mid").getFullPathName(),
          juce::String::fromUTF8 ("❌ ERRO DE CAMINHO: Arquivo nao encontrado: missing.mid") },
        { locked.getFullPathName(), juce::String::fromUTF8 ("❌ ERRO DE LEITURA: Sem permissao ou arquivo trancado.") },
        { file ("not-midi.mid").getFullPathName(), juce::String::fromUTF8 ("❌ ERRO DE PARSE: Estrutura binaria do MIDI invalida.") },
    };

    const auto good = writeMidiLoop (file ("good.mid"), { { 0.0, 1.0 } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Each case first loads and starts a good loop on the same pad. The checks below then show
        // that a failed load empties and stops a pad that had content and was playing.
        rig.loadLoop (4, 0, good);
        engine.startPadNow (4, 0);
        ASSERT_GT (engine.getPadSequence (4, 0).getNumEvents(), 0);

        engine.loadPadLoop (4, 0, c.path, "loop");
        // Loads finish asynchronously; waiting makes the log text and the pad's state final before
        // they are checked.
        engine.waitForPadLoopLoads();
        EXPECT_EQ (engine.getEngineLogText(), c.message);
        EXPECT_EQ (engine.getPadSequence (4, 0).getNumEvents(), 0);
        EXPECT_EQ (engine.getPadLoopLength (4, 0), 0.0);
        EXPECT_FALSE (engine.getPadIsPlaying (4, 0));
    }
}

TEST_F (LoopLoadFixture, EmptyPathClearsThePadAndLoadsRaiseTheScanLimit)
{
    const auto good = writeMidiLoop (file ("good.mid"), { { 0.0, 1.0 } });
    rig.loadLoop (4, 40, good);
    // The limit is one past the highest scene pad loaded, so pad 40 gives 41.
    EXPECT_EQ (engine.getSceneScanLimit(), 41);
    rig.loadLoop (4, 99, good);
    EXPECT_EQ (engine.getSceneScanLimit(), 41); // the preview slot is not a scene
    rig.loadLoop (4, 20, good);
    // A load on a lower pad does not lower the limit.
    EXPECT_EQ (engine.getSceneScanLimit(), 41);

    engine.startPadNow (4, 40);
    engine.loadPadLoop (4, 40, "", "");
    // The pad stops at once, before the load queue is waited on. Its events are checked only after
    // the wait.
    EXPECT_FALSE (engine.getPadIsPlaying (4, 40));
    engine.waitForPadLoopLoads();
    EXPECT_EQ (engine.getPadSequence (4, 40).getNumEvents(), 0);
}
