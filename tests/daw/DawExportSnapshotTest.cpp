// An export renders the project as it was when the export started: edits and an import made
// during it take effect at once and leave the file as the project was, a device restart during
// it answers at once and changes nothing in the file, the live device keeps playing meanwhile, and
// the live transport's requests (the seek of a MIDI import, the page's stop and play) never cut the
// notes of the render: an imported project on real catalog instruments exported at once gives the
// same bytes as the same export made after a pause, every note sounding until its note-off.
#include "DawTimelineRig.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace
{
using dawtest::TimelineRig;
using Clock = std::chrono::steady_clock;

constexpr int rate = 48000;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

std::vector<float> leftChannelOf (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

/** True once the export to target has written more than minBytes into its temporary sibling: it
    has taken its copy of the project and is rendering. */
bool renderingInto (const juce::File& target, juce::int64 minBytes)
{
    for (const auto& f : target.getParentDirectory().findChildFiles (juce::File::findFiles, false, "." + target.getFileName() + ".*.tmp",
                                                                     juce::File::FollowSymlinks::no))
        if (f.getSize() > minBytes)
            return true;
    return false;
}

/** The engine's live callback driven from a thread of its own at the pace of a sound card, keeping
    the loudest sample it played since the last `resetPeak`. */
class LiveDevice
{
public:
    explicit LiveDevice (DawEngine& engineToDrive, int blockSizeToUse = 512)
        : engine (engineToDrive), blockSize (blockSizeToUse), thread ([this] { run(); })
    {
    }
    ~LiveDevice()
    {
        running = false;
        thread.join();
    }
    float peak() const { return loudest.load(); }
    void resetPeak() { loudest = 0.0f; }

private:
    void run()
    {
        juce::AudioBuffer<float> outputs (2, blockSize), inputs (1, blockSize);
        inputs.clear();
        const auto period = std::chrono::microseconds ((juce::int64) blockSize * 1000000 / rate);
        auto next = Clock::now();
        while (running.load())
        {
            engine.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 0, outputs.getArrayOfWritePointers(), 2,
                                                     blockSize, {});
            loudest = std::max (loudest.load(), outputs.getMagnitude (0, 0, blockSize));
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    DawEngine& engine;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<float> loudest { 0.0f };
    std::thread thread;
};

/** A project whose export takes seconds: a MIDI track of impulses on every beat and an audio
    track playing 20 s of noise from a file the render reads through a slow disk. */
struct SnapshotFixture : ::testing::Test
{
    dawtest::TempFolder temp;
    TimelineRig rig;
    dawtest::SlowWavFormat* slowWav = nullptr;
    int beatSlot = -1, audioSlot = -1, beatClip = -1;

    void SetUp() override
    {
        rig.start();
        rig.engine->setRootPath (temp.folder.getFullPathName());
        slowWav = &dawtest::registerSlowWav (*rig.engine, 100);

        beatSlot = rig.engine->addTrackOfType ("beats", DawTrack::midiTrack);
        rig.engine->setTrackSounds (beatSlot, dawtest::loadSounds (dawtest::writeImpulseInstrument (temp.folder)));
        juce::String notes;
        for (int beat = 0; beat < 40; ++beat)
            notes << (beat > 0 ? "," : "") << "{\"b\":" << beat << ",\"l\":0.25,\"n\":60,\"v\":100}";
        beatClip = rig.engine->addMidiClipFromJson (beatSlot, "{\"start\":0,\"length\":40,\"notes\":[" + notes + "]}");
        ASSERT_GT (beatClip, 0);

        std::vector<float> noise (20 * rate);
        juce::Random random (11);
        for (auto& v : noise)
            v = 0.3f * (random.nextFloat() - 0.5f);
        const auto source = temp.folder.getChildFile ("noise.slowwav");
        dawtest::writeFloatWav (source, noise);
        audioSlot = rig.engine->addTrackOfType ("noise", DawTrack::audioTrack);
        rig.engine->addAudioClipFromFile (audioSlot, source.getFullPathName(), 0.0);
        const auto ready = dawtest::utf8 ("✅ Clip de áudio pronto: noise.slowwav");
        ASSERT_TRUE (dawtest::waitFor ([&] { return rig.engine->getLastLoadLog() == ready; })) << rig.engine->getLastLoadLog();
    }

    juce::File exportNow (const char* name)
    {
        const auto file = temp.folder.getChildFile (name);
        EXPECT_EQ (rig.engine->exportProjectToWav (file.getFullPathName()), file.getFullPathName()) << rig.engine->getLastLoadLog();
        return file;
    }

    /** Starts exporting to target on a thread of its own through the slow disk and returns once
        the render is under way. */
    std::thread startSlowExport (const juce::File& target, juce::String& result)
    {
        slowWav->slow = true;
        std::thread exporter ([this, target, &result] { result = rig.engine->exportProjectToWav (target.getFullPathName()); });
        EXPECT_TRUE (dawtest::waitFor ([&] { return renderingInto (target, 32768); }, 30000));
        return exporter;
    }
};

TEST_F (SnapshotFixture, EditsDuringAnExportTakeEffectAtOnceAndTheFileIsTheProjectAsItWas)
{
    const auto reference = bytesOf (exportNow ("reference.wav"));
    ASSERT_GT (reference.getSize(), 1000000u);

    const auto midiFile = temp.folder.getChildFile ("other.mid");
    juce::MidiMessageSequence imported;
    imported.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0.0);
    imported.addEvent (juce::MidiMessage::noteOff (1, 64), 480.0);
    dawtest::writeMidiFile (midiFile, { imported });

    LiveDevice device (*rig.engine);
    const auto target = temp.folder.getChildFile ("during.wav");
    juce::String result = "not finished";
    auto exporter = startSlowExport (target, result);

    // The live device plays the project meanwhile.
    rig.engine->seekBeats (1.0);
    rig.engine->play();
    device.resetPeak();
    EXPECT_TRUE (dawtest::waitFor ([&] { return device.peak() > 0.5f; }, 2000)) << device.peak();
    rig.engine->stop();

    // Each edit answers and shows at once, while the render goes on.
    const int added = rig.engine->addTrackOfType ("added", DawTrack::midiTrack);
    EXPECT_GT (added, audioSlot);
    EXPECT_TRUE (rig.engine->getTrackSnapshot (added).active);
    rig.engine->setTrackName (beatSlot, "renamed");
    EXPECT_EQ (rig.engine->getTrackSnapshot (beatSlot).name, "renamed");
    EXPECT_TRUE (rig.engine->moveClip (beatSlot, beatClip, 3.0));
    EXPECT_TRUE (rig.engine->getTrackClipsJson (beatSlot).contains ("\"start\":3.0000"));
    rig.engine->removeTrack (audioSlot);
    EXPECT_FALSE (rig.engine->getTrackSnapshot (audioSlot).active);
    const auto answer = rig.engine->importMidiProject (midiFile.getFullPathName());
    EXPECT_FALSE (answer.contains ("error")) << answer;
    EXPECT_EQ (rig.engine->getTrackSnapshot (0).name, "Pista 1");
    EXPECT_FALSE (rig.engine->getTrackSnapshot (1).active);
    EXPECT_TRUE (rig.engine->isExporting()) << "the export ended before the edits: nothing was shown";

    exporter.join();
    ASSERT_EQ (result, target.getFullPathName()) << rig.engine->getLastLoadLog();
    EXPECT_TRUE (bytesOf (target) == reference);
}

TEST_F (SnapshotFixture, ADeviceRestartDuringAnExportAnswersAtOnceAndLeavesTheFileAsItWas)
{
    const auto reference = bytesOf (exportNow ("reference.wav"));
    ASSERT_GT (reference.getSize(), 1000000u);

    struct Case
    {
        const char* change;
        double rate;
        int blockSize, inputs;
    };
    for (const auto& c : { Case { "routing", 48000.0, 256, 2 }, Case { "sample rate", 44100.0, 512, 0 } })
    {
        SCOPED_TRACE (c.change);
        rig.start();
        const auto target = temp.folder.getChildFile (juce::String (c.change).replaceCharacter (' ', '-') + ".wav");
        juce::String result = "not finished";
        auto exporter = startSlowExport (target, result);

        testsupport::FakeAudioDevice restarted (c.rate, c.blockSize, c.inputs);
        const auto before = Clock::now();
        rig.engine->audioDeviceAboutToStart (&restarted);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - before).count();
        EXPECT_LT (waited, 100);
        EXPECT_TRUE (rig.engine->isExporting()) << "the device start waited for the export";

        exporter.join();
        ASSERT_EQ (result, target.getFullPathName()) << rig.engine->getLastLoadLog();
        EXPECT_TRUE (bytesOf (target) == reference);
    }
}

/** One long note on every track at each of `notes` slots of two beats, all tracks in step. */
juce::File writeLongNotes (const juce::File& file, int tracks, int notes)
{
    std::vector<juce::MidiMessageSequence> sequences;
    const int pitches[] = { 60, 64, 67, 52, 55, 48 };
    for (int t = 0; t < tracks; ++t)
    {
        juce::MidiMessageSequence seq;
        for (int k = 0; k < notes; ++k)
        {
            const int note = pitches[(t + k) % 6] - 12 * (t % 2);
            seq.addEvent (juce::MidiMessage::noteOn (t + 1, note, (juce::uint8) 100), k * 960.0);
            seq.addEvent (juce::MidiMessage::noteOff (t + 1, note), k * 960.0 + 950.0);
        }
        seq.updateMatchedPairs();
        sequences.push_back (seq);
    }
    dawtest::writeMidiFile (file, sequences);
    return file;
}

TEST (DawExportLiveRequests, AnImportedProjectExportedAtOnceKeepsEveryNoteWhole)
{
    const auto root = juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
    const char* instruments[] = { "020_churchorgan.sfz", "052_synthstrings2.sfz", "033_acousticbass.sfz" };
    for (const auto* name : instruments)
        if (! root.getChildFile (name).existsAsFile())
            GTEST_SKIP() << "catalog instruments not generated (run scripts/install-gm-library)";

    dawtest::TempFolder temp;
    constexpr int numNotes = 6;
    const auto midi = writeLongNotes (temp.folder.getChildFile ("long.mid"), 3, numNotes);
    TimelineRig rig;
    rig.start();
    rig.engine->setRootPath (root.getFullPathName());
    LiveDevice device (*rig.engine);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // As a page script drives it: import (which asks the live transport to seek), load the
        // instruments, export at once; the player presses stop, rewind and play meanwhile.
        ASSERT_FALSE (rig.engine->importMidiProject (midi.getFullPathName()).contains ("error"));
        for (int slot = 0; slot < 3; ++slot)
            ASSERT_TRUE (rig.engine->loadTrackInstrument (slot, instruments[slot])) << rig.engine->getLastLoadLog();

        const auto atOnce = temp.folder.getChildFile ("at-once.wav");
        std::atomic<bool> exporting { true };
        std::thread player ([&] {
            while (exporting.load())
            {
                rig.engine->stop();
                rig.engine->seekBeats (0.0);
                rig.engine->play();
                std::this_thread::sleep_for (std::chrono::milliseconds (15));
            }
            rig.engine->stop();
        });
        const auto first = rig.engine->exportProjectToWav (atOnce.getFullPathName());
        exporting = false;
        player.join();
        ASSERT_EQ (first, atOnce.getFullPathName()) << rig.engine->getLastLoadLog();

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        const auto afterPause = temp.folder.getChildFile ("after-pause.wav");
        ASSERT_EQ (rig.engine->exportProjectToWav (afterPause.getFullPathName()), afterPause.getFullPathName());

        // Level per note just before its note-off (notes last 950 of 960 ticks; 2 beats = 1 s).
        const auto a = leftChannelOf (atOnce), b = leftChannelOf (afterPause);
        ASSERT_EQ (a.size(), b.size());
        for (int k = 0; k < numNotes; ++k)
        {
            const auto end = (size_t) std::llround ((k + 0.95) * rate);
            const auto from = end - (size_t) (rate / 10);
            const double reference = testsupport::rms (b.data() + from, rate / 10);
            EXPECT_GT (reference, 1.0e-3) << "note " << k << " is silent in the export";
            EXPECT_GT (testsupport::rms (a.data() + from, rate / 10), 0.7 * reference) << "note " << k << " ended early";
        }
        EXPECT_TRUE (bytesOf (atOnce) == bytesOf (afterPause));
    }
}
} // namespace
