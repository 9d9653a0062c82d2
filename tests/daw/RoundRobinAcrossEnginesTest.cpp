// Each synthesiser keeps its own round-robin count: an export of either engine starts the choices
// of the synthesisers it renders afresh and leaves every other synthesiser's alone. Shown by the
// next live note on an instrument whose two round-robin samples differ in level: after one note,
// the next one must take the other sample, with the other engine's export in between.
#include "../live/LiveFixtures.h"
#include "DawTimelineRig.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int liveNote = 70;

/** Two round-robin samples over every key, at levels 0.2 and 0.5, each held for a second. */
juce::File writeAlternatingInstrument (const juce::File& folder)
{
    juce::String sfz;
    const float levels[] = { 0.2f, 0.5f };
    for (int i = 0; i < 2; ++i)
    {
        const auto name = "turn" + juce::String (i) + ".wav";
        dawtest::writeFloatWav (folder.getChildFile (name), std::vector<float> ((size_t) rate, levels[i]));
        sfz << "<region> sample=" << name << " lokey=0 hikey=127 seq_length=2 seq_position=" << (i + 1)
            << " ampeg_attack=0 ampeg_release=0\n";
    }
    auto file = folder.getChildFile ("alternating.sfz");
    file.replaceWithText (sfz);
    return file;
}

/** The level a held note plays at, measured after its onset. */
float heldLevel (const std::vector<float>& samples)
{
    const int from = (int) samples.size() / 4;
    return testsupport::peak (samples.data() + from, (int) samples.size() / 2);
}

/** A timeline whose track plays the alternating instrument live and holds a clip on beat 0. */
struct TimelineSide
{
    explicit TimelineSide (const juce::File& folder)
    {
        rig.start();
        slot = rig.engine->addTrackOfType ("turns", DawTrack::midiTrack);
        rig.engine->setTrackSounds (slot, dawtest::loadSounds (writeAlternatingInstrument (folder)));
        // Its export plays another key than the live notes: only a reset could move their turn.
        rig.engine->addMidiClipFromJson (slot, R"({"start":0,"length":2,"notes":[{"b":0,"l":1,"n":60,"v":100}]})");
    }

    float playLiveNote()
    {
        rig.left.clear();
        rig.engine->dawNoteOn (slot, liveNote, 0.8f);
        rig.render (4800);
        rig.engine->dawNoteOff (slot, liveNote);
        const auto level = heldLevel (rig.left);
        rig.render (2048);
        return level;
    }

    bool exportToMemory()
    {
        std::vector<float> rendered;
        return rig.engine->renderProjectOffline ([] (double, juce::int64) { return true; },
                                                 [&] (const juce::AudioBuffer<float>& block, int n) {
                                                     rendered.insert (rendered.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
                                                     return true;
                                                 })
            && testsupport::peak (rendered.data(), (int) rendered.size()) > 0.1f;
    }

    dawtest::TimelineRig rig;
    int slot = -1;
};

/** A studio whose channel 0 plays the alternating instrument live and whose pad loop plays a sine. */
struct StudioSide
{
    explicit StudioSide (const juce::File& folder) : rig (rate, 512)
    {
        rig.loadInstrument (0, writeAlternatingInstrument (folder));
        rig.loadInstrument (4, livetest::writeSineInstrument (folder, "sine", 440.0, 20.0));
        rig.start();
        rig.engine->armForLivePlay();
        const auto loop = livetest::writeMidiLoop (folder.getChildFile ("loop.mid"), { { 0.0, 1.0 } }, 120.0, 5, 4.0);
        rig.loadLoop (4, 0, loop);
    }

    float playLiveNote()
    {
        rig.engine->noteOn (0, liveNote, 100.0f);
        const auto left = rig.render (4800);
        rig.engine->noteOff (0, liveNote);
        rig.render (2048);
        return heldLevel (left);
    }

    bool exportToMemory()
    {
        return rig.engine->renderLivePadsOffline ([] (double, juce::int64) { return true; },
                                                  [] (const juce::AudioBuffer<float>&, int) { return true; });
    }

    livetest::LiveRig rig;
};

struct RoundRobinAcrossEngines : ::testing::Test
{
    dawtest::TempFolder temp;
    std::unique_ptr<TimelineSide> timeline;
    std::unique_ptr<StudioSide> studio;

    void SetUp() override
    {
        const auto timelineFolder = temp.folder.getChildFile ("timeline");
        const auto studioFolder = temp.folder.getChildFile ("studio");
        timelineFolder.createDirectory();
        studioFolder.createDirectory();
        timeline = std::make_unique<TimelineSide> (timelineFolder);
        studio = std::make_unique<StudioSide> (studioFolder);
    }
};

TEST_F (RoundRobinAcrossEngines, AnExportOfOneEngineLeavesTheOthersTurnsAlone)
{
    struct Case
    {
        const char* exporting;
        std::function<float()> playLive;
        std::function<bool()> exportOther;
    };
    const Case cases[] = {
        { "studio exports, timeline plays", [&] { return timeline->playLiveNote(); }, [&] { return studio->exportToMemory(); } },
        { "timeline exports, studio plays", [&] { return studio->playLiveNote(); }, [&] { return timeline->exportToMemory(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.exporting);
        const float first = c.playLive();
        ASSERT_GT (first, 0.05f) << "the live note is heard";
        ASSERT_TRUE (c.exportOther());
        const float second = c.playLive();
        ASSERT_GT (second, 0.05f);
        // The levels of the two turns are 2.5 apart: the next note took the other sample.
        EXPECT_GT (std::max (first, second) / std::min (first, second), 2.0f) << first << " then " << second;
    }
}
} // namespace
