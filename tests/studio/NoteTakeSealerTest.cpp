// Sealing a take with exact note times: the grid it detects, the constant offset it removes, the
// strength of its snapping, the double triggers it drops and the loop length it chooses.
#include "studio/NoteTakeSealer.h"

#include <gtest/gtest.h>

namespace
{
// Only note-ons are built: channel 1, velocity 100, times in seconds.
juce::MidiMessageSequence takeOf (const std::vector<std::pair<double, int>>& notes)
{
    juce::MidiMessageSequence take;
    for (const auto& [time, note] : notes)
        take.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100).withTimeStamp (time));
    return take;
}

std::vector<double> noteOnTimes (const juce::MidiMessageSequence& sequence)
{
    std::vector<double> times;
    for (const auto* event : sequence)
        if (event->message.isNoteOn())
            times.push_back (event->message.getTimeStamp());
    return times;
}

constexpr double beat = 0.5; // seconds at 120 BPM
} // namespace

TEST (NoteTakeSealer, EighthNotesDetectTheFinestGridThatFitsAndAWholeBeatLoop)
{
    std::vector<std::pair<double, int>> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back ({ 3.0 + i * beat / 2.0, 60 + i });

    const auto sealed = notetake::sealTake (takeOf (notes), {});
    EXPECT_EQ (sealed.stepsPerUnit, 8);
    EXPECT_EQ (notetake::gridDetectedText (false, sealed.stepsPerUnit), juce::String::fromUTF8 ("🎹 Grade detectada: 8 subdiv/tempo"));
    EXPECT_DOUBLE_EQ (sealed.cycle, beat);
    EXPECT_EQ (sealed.cycles, 4) << "3.5 beats played: the loop closes after the fourth beat";
}

TEST (NoteTakeSealer, TripletsAreNamedAsSuch)
{
    std::vector<std::pair<double, int>> notes;
    for (int i = 0; i < 6; ++i)
        notes.push_back ({ i * beat / 3.0 + (i % 2) * 0.001, 60 });
    const auto sealed = notetake::sealTake (takeOf (notes), {});
    EXPECT_EQ (sealed.stepsPerUnit, 6);
    EXPECT_EQ (notetake::gridDetectedText (true, 6), juce::String::fromUTF8 ("🥁 Grade detectada: 6 subdiv/tempo (tercina)"));
}

TEST (NoteTakeSealer, NotesPlayedTwentyMillisecondsLateLandOnTheBandsGrid)
{
    notetake::TakeContext context;
    context.bandPlaying = true; // the bar grid starts at 0
    std::vector<std::pair<double, int>> notes;
    // Every note is 20 ms late. With the grid anchored at 0, that constant offset is removed, so
    // note i lands at i/2 beats, and eight notes give a 2 s total.
    for (int i = 0; i < 8; ++i)
        notes.push_back ({ i * beat / 2.0 + 0.020, 60 + i });

    const auto sealed = notetake::sealTake (takeOf (notes), context);
    const auto times = noteOnTimes (sealed.notes);
    ASSERT_EQ (times.size(), 8u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (times[i] / beat, (double) i / 2.0, 1.0e-9) << "note " << i;
    EXPECT_DOUBLE_EQ (sealed.total, 4 * beat);
}

TEST (NoteTakeSealer, AHitRepeatedTenMillisecondsLaterIsDropped)
{
    notetake::TakeContext drums;
    drums.drums = true;
    // The repeated key 36 at 1.010 s is dropped. The times that remain are shifted to start at 0,
    // so 1.0 s → 0.0 and 1.5 s → 0.5.
    const auto sealed = notetake::sealTake (takeOf ({ { 1.0, 36 }, { 1.010, 36 }, { 1.5, 38 } }), drums);
    const auto times = noteOnTimes (sealed.notes);
    ASSERT_EQ (times.size(), 2u);
    EXPECT_NEAR (times[0], 0.0, 1.0e-12);
    EXPECT_NEAR (times[1], 0.5, 1.0e-12);
}

TEST (NoteTakeSealer, SnapStrengthDependsOnTheDistanceAndTheKindOfChannel)
{
    // With fewer than four notes the grid is 8 steps per beat and nothing is shifted.
    const double step = beat / 8.0;
    struct Case
    {
        bool drums;
        double offGridSteps;
        double strength;
    };
    // Worked case: one step is 0.0625 s, and 0.30 off gives played = 0.26875 s. A strength of 0.90
    // moves it 90 % of the 0.01875 s toward 0.25 s, to 0.251875 s. Drum channels snap harder than
    // others when the note is close to the grid.
    for (const auto& c : { Case { false, 0.30, 0.90 }, Case { true, 0.30, 0.90 }, Case { false, 0.10, 0.60 },
                           Case { true, 0.10, 0.85 }, Case { false, 0.40, 1.00 } })
    {
        notetake::TakeContext context;
        context.drums = c.drums;
        const double played = 4 * step + c.offGridSteps * step;
        const auto sealed = notetake::sealTake (takeOf ({ { 2.0, 40 }, { 2.0 + played, 41 } }), context);
        const auto times = noteOnTimes (sealed.notes);
        ASSERT_EQ (times.size(), 2u);
        // 1 means fully snapped to step 4 and 0 means left where it was played. This relies on the
        // first note being sealed at 0.
        const double moved = (played - times[1]) / (played - 4 * step);
        EXPECT_NEAR (moved, c.strength, 1.0e-9) << "drums " << c.drums << ", " << c.offGridSteps << " of a step off";
    }
}

TEST (NoteTakeSealer, AnOverdubOverTwoPassesDoublesTheLoopAndRepeatsTheOldContent)
{
    notetake::TakeContext context;
    context.overdub = true;
    context.loopLength = 4.0;
    // Notes at 0.5 s and 7.5 s fall in two passes of the 4 s loop, so the loop doubles to 8 s.
    const auto sealed = notetake::sealTake (takeOf ({ { 0.5, 50 }, { 7.5, 52 } }), context);
    EXPECT_EQ (sealed.cycles, 2);
    EXPECT_DOUBLE_EQ (sealed.total, 8.0);

    auto old = takeOf ({ { 0.0, 60 } });
    old.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (0.4));
    // The end-of-track event gives the old take a 4 s length, so its note at 0.0 is repeated at
    // 4.0 in the merge.
    old.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (4.0));
    const auto merged = notetake::mergeOverdub (old, sealed);
    std::vector<std::pair<double, int>> ons;
    for (const auto* event : merged)
        if (event->message.isNoteOn())
            ons.push_back ({ event->message.getTimeStamp(), event->message.getNoteNumber() });
    const std::vector<std::pair<double, int>> expected { { 0.0, 60 }, { 0.5, 50 }, { 4.0, 60 }, { 7.5, 52 } };
    EXPECT_EQ (ons, expected);
    EXPECT_DOUBLE_EQ (notetake::lastEventTime (merged), 8.0);
}
