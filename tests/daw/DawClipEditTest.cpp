// Clip edits of the timeline: MIDI clip resize, stretch and note replacement (exact note reports),
// audio clip stretch to a length in beats, splitting (the two halves play what the whole clip
// played, measured sample by sample, plain, stretched and reversed) and reversing through the
// cache of reversed copies.
#include "DawTimelineRig.h"
#include "audio/QorReverseCache.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using dawtest::utf8;

// Sample rate of every rig and render here; at the 120 BPM these tests assume, one beat is rate /
// 2 = 24000 samples, which the split joint and the 10 ms edge cases below rely on.
constexpr int rate = 48000;

/** A MIDI track with one clip of two notes. */
struct MidiClipSetup
{
    // Members initialise in declaration order: slot needs engine and clip needs slot, so this
    // order must be kept.
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    int slot = engine->addTrackOfType ("keys", DawTrack::midiTrack);
    // The clip spans beats 2 to 6, and its notes sit at 0.64 and 3.2 beats inside it; the stretch
    // cases below scale exactly these numbers.
    int clip = engine->addMidiClipFromJson (
        slot, R"({"start":2,"length":4,"notes":[{"b":0.64,"l":1.28,"n":60,"v":100},{"b":3.2,"l":0.32,"n":64,"v":90,"t":-1}]})");
};
// Inheriting the setup gives each test its own engine, track and clip with the same ids (slot from
// addTrackOfType, clip 1).
struct MidiClipEdits : ::testing::Test, MidiClipSetup
{
};

TEST_F (MidiClipEdits, StretchScalesEveryNoteWithTheClipLength)
{
    struct Case
    {
        double length;
        const char* clipReport;
        const char* notes;
    };
    // The clip is 4 beats long, so a length of 8 doubles every note (0.64 → 1.28, 1.28 → 2.56, 3.2
    // → 6.4, 0.32 → 0.64) and moves the start from 2 to the given 1.
    const Case cases[] = {
        { 8.0, R"([{"id":1,"ty":0,"start":1.0000,"len":8.0000,"notes":2,"g":1.000,"fi":0.0000,"fo":0.0000}])",
          R"([{"b":1.2800,"l":2.5600,"n":60,"v":100},{"b":6.4000,"l":0.6400,"n":64,"v":90,"t":-1.00}])" },
        // 0.01 is below the shortest clip: 0.0625 beats, so the notes shrink by 1/64.
        { 0.01, R"([{"id":1,"ty":0,"start":1.0000,"len":0.0625,"notes":2,"g":1.000,"fi":0.0000,"fo":0.0000}])",
          R"([{"b":0.0100,"l":0.0200,"n":60,"v":100},{"b":0.0500,"l":0.0050,"n":64,"v":90,"t":-1.00}])" },
    };
    for (const auto& c : cases)
    {
        // Each case stretches from the untouched 4-beat clip, so it gets a new engine rather than
        // the fixture's, which would carry the previous case's result.
        MidiClipSetup fresh;
        const int revision = fresh.engine->getStructureRevision();
        ASSERT_TRUE (fresh.engine->stretchMidiClip (fresh.slot, fresh.clip, 1.0, c.length));
        // A stretch counts as one structure change, unlike the note replacement below.
        EXPECT_EQ (fresh.engine->getStructureRevision(), revision + 1);
        EXPECT_EQ (fresh.engine->getTrackClipsJson (fresh.slot), c.clipReport) << c.length;
        EXPECT_EQ (fresh.engine->getClipNotesJson (fresh.slot, fresh.clip), c.notes) << c.length;
    }
}

TEST_F (MidiClipEdits, ResizeKeepsTheNotesAndClampsTheClip)
{
    const auto notesBefore = engine->getClipNotesJson (slot, clip);
    // Start −2 and length 0 come back as start 0 and the 0.0625-beat minimum; unlike a stretch, a
    // resize leaves the note positions alone.
    ASSERT_TRUE (engine->resizeMidiClip (slot, clip, -2.0, 0.0));
    EXPECT_EQ (engine->getTrackClipsJson (slot),
               R"([{"id":1,"ty":0,"start":0.0000,"len":0.0625,"notes":2,"g":1.000,"fi":0.0000,"fo":0.0000}])");
    EXPECT_EQ (engine->getClipNotesJson (slot, clip), notesBefore);
    // An unknown clip id and an out-of-range slot are refused rather than ignored.
    EXPECT_FALSE (engine->resizeMidiClip (slot, clip + 1, 0.0, 4.0));
    EXPECT_FALSE (engine->stretchMidiClip (32, clip, 0.0, 4.0));
}

TEST_F (MidiClipEdits, UpdateNotesTakesOnlyAnArray)
{
    const auto notesBefore = engine->getClipNotesJson (slot, clip);
    // Only a JSON array replaces the notes: an object or unparsable text returns false and keeps
    // the old notes.
    EXPECT_FALSE (engine->updateClipNotes (slot, clip, R"({"b":1})"));
    EXPECT_FALSE (engine->updateClipNotes (slot, clip, "not json"));
    EXPECT_EQ (engine->getClipNotesJson (slot, clip), notesBefore);

    const int revision = engine->getStructureRevision();
    // The non-object 7 is skipped, missing fields take defaults (n 60, l 0.25, v 100), l 0 rises
    // to 0.0156 and v 0 to 1, and the report lists the notes by beat.
    ASSERT_TRUE (engine->updateClipNotes (slot, clip, R"([{"b":2,"n":67},7,{"b":0.5,"l":0,"v":0}])"));
    EXPECT_EQ (engine->getClipNotesJson (slot, clip),
               R"([{"b":0.5000,"l":0.0156,"n":60,"v":1},{"b":2.0000,"l":0.2500,"n":67,"v":100}])");
    // Replacing notes leaves the structure revision where it was.
    EXPECT_EQ (engine->getStructureRevision(), revision);

    ASSERT_TRUE (engine->updateClipNotes (slot, clip, "[]"));
    EXPECT_EQ (engine->getClipNotesJson (slot, clip), "[]");
    // An empty array clears the notes but keeps the clip's 4-beat length.
    EXPECT_TRUE (engine->getTrackClipsJson (slot).contains ("\"len\":4.0000,\"notes\":0"));
}

/** A smooth signal that never repeats within the file: any misplaced material shows. */
std::vector<float> chord (int length)
{
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / (double) rate;
        // A 0.7 Hz swell between 0.1 and 0.3 multiplies 220 Hz plus half-level 331 Hz, so samples
        // stay within ±0.45.
        samples[(size_t) i] = (float) ((0.2 + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t))
                                       * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                          + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t)));
    }
    return samples;
}

/** An audio track on a started fake device, with files in a temporary folder. */
struct AudioClipSetup
{
    dawtest::TempFolder temp;
    dawtest::TimelineRig rig;
    int slot = -1;

    // Setup lives in the constructor, not SetUp, so tests can also build a fresh instance per
    // case.
    AudioClipSetup()
    {
        rig.start();
        slot = rig.engine->addTrackOfType ("audio", DawTrack::audioTrack);
    }

    juce::File writeFile (const char* name, double seconds)
    {
        auto file = temp.folder.getChildFile (name);
        // The sample count truncates seconds × rate, so 2.0 s gives exactly 96000 samples.
        dawtest::writeFloatWav (file, chord ((int) (seconds * rate)));
        return file;
    }

    // Returns the id even when the ready message never comes; the EXPECTs record the failure
    // without stopping the test.
    int addClip (const juce::File& file, double startBeat)
    {
        const int id = rig.engine->addAudioClipFromFile (slot, file.getFullPathName(), startBeat);
        EXPECT_GT (id, 0);
        const auto ready = utf8 ("✅ Clip de áudio pronto: ") + file.getFileName();
        EXPECT_TRUE (dawtest::waitFor ([&] { return rig.engine->getLastLoadLog() == ready; })) << rig.engine->getLastLoadLog();
        return id;
    }

    bool waitForReversedCopy()
    {
        // The wait matches the exact ready message, so a previous one must not still be in the
        // log.
        const auto ready = utf8 ("🔁 Clip invertido pronto.");
        const bool ok = dawtest::waitFor ([&] { return rig.engine->getLastLoadLog() == ready; });
        // Resetting the log to "-" makes the next wait see only a new message, and lets a test
        // check that no message came at all.
        rig.engine->setLoadLog ("-");
        return ok;
    }

    bool hasReversedReader (int id)
    {
        auto& track = DawEngineProbe::track (*rig.engine, slot);
        // The reversed reader is installed from a background job, so it is read under the track's
        // clip lock; an unknown id gives false.
        const std::lock_guard<std::mutex> lock (track.clipLock);
        for (auto& clip : track.audioClips)
            if (clip->id == id)
                return clip->reversedReader != nullptr;
        return false;
    }

    /** Renders numSamples from beat 0 as an offline render does: every file read waits for its
        data, so the comparison never depends on the disk thread's timing. */
    std::vector<float> renderFromStart (int numSamples)
    {
        // Whole 512-sample blocks are rendered, so the result can run past numSamples up to the
        // next multiple of 512.
        constexpr int block = 512;
        juce::AudioBuffer<float> out (2, block);
        std::vector<float> left;
        double beat = 0.0;
        const double bpm = rig.engine->getBpm();
        for (int done = 0; done < numSamples; done += block)
        {
            out.clear();
            DawBlockRequest request;
            request.outputs = out.getArrayOfWritePointers();
            request.numOutputs = 2;
            request.numSamples = block;
            request.startBeat = beat;
            request.bpm = bpm;
            request.sampleRate = rate;
            request.playing = true;
            // Offline rendering makes each read wait for its data, so both renders of a comparison
            // hold the same samples.
            request.offline = true;
            EXPECT_TRUE (rig.engine->renderBlock (request));
            left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
            // Beats advance by the block's duration at the engine's tempo: 512 / 48000 × 120 / 60
            // ≈ 0.0213 beats per block at 120 BPM.
            beat += block / (double) rate * bpm / 60.0;
        }
        return left;
    }
};
struct AudioClipEdits : ::testing::Test, AudioClipSetup
{
};

TEST_F (AudioClipEdits, StretchToALengthInBeats)
{
    const int id = addClip (writeFile ("two.wav", 2.0), 0.0);  // 4 beats at 120 BPM
    struct Case
    {
        double start, target;
        const char* expected;
    };
    // The cases run in turn on one clip. 8 beats of a 4-beat file is stretch 2; 100 comes back as
    // 16 beats at stretch 4; 0 leaves 16 beats and stretch 4; 1 beat gives stretch 0.25.
    const Case cases[] = {
        { 1.0, 8.0, R"("start":1.0000,"len":8.0000,"dur":2.000,"off":0.000,"g":1.00,"st":2.000,)" },
        { 2.0, 100.0, R"("start":2.0000,"len":16.0000,"dur":2.000,"off":0.000,"g":1.00,"st":4.000,)" },
        { 3.0, 0.0, R"("start":3.0000,"len":16.0000,"dur":2.000,"off":0.000,"g":1.00,"st":4.000,)" },
        { 0.0, 1.0, R"("start":0.0000,"len":1.0000,"dur":2.000,"off":0.000,"g":1.00,"st":0.250,)" },
    };
    for (const auto& c : cases)
    {
        const int revision = rig.engine->getStructureRevision();
        ASSERT_TRUE (rig.engine->stretchAudioClip (slot, id, c.start, c.target));
        EXPECT_EQ (rig.engine->getStructureRevision(), revision + 1);
        EXPECT_TRUE (rig.engine->getTrackClipsJson (slot).contains (c.expected)) << rig.engine->getTrackClipsJson (slot);
    }
    // Stretching a clip id that does not exist fails.
    EXPECT_FALSE (rig.engine->stretchAudioClip (slot, id + 1, 0.0, 8.0));
}

TEST_F (AudioClipEdits, SplitHalvesPlayWhatTheWholeClipPlayed)
{
    struct Case
    {
        const char* name;
        double stretch;
        bool reversed;
    };
    // The reversed case also uses a stretch of 1.5, so the joint arithmetic is checked away from
    // stretch 1.
    const Case cases[] = { { "plain", 1.0, false }, { "stretched", 2.0, false }, { "reversed", 1.5, true } };
    for (const auto& c : cases)
    {
        AudioClipSetup fresh;
        auto& engine = *fresh.rig.engine;
        // The clip starts at beat 1, that is 0.5 s in, which is the rate / 2 lead added to total.
        const auto file = fresh.writeFile ("whole.wav", 4.0);  // 8 beats at stretch 1
        const int id = fresh.addClip (file, 1.0);
        ASSERT_TRUE (engine.setClipStretch (fresh.slot, id, c.stretch));
        ASSERT_TRUE (engine.setClipFades (fresh.slot, id, 0.3, 0.5));
        if (c.reversed)
        {
            ASSERT_TRUE (engine.setClipReverse (fresh.slot, id, true));
            ASSERT_TRUE (fresh.waitForReversedCopy()) << c.name;
        }
        // With stretch 2 the clip plays 4 × 2 × 48000 = 384000 samples, and total adds 24000
        // before and 12000 after.
        const int clipSamples = (int) (4.0 * c.stretch * rate);
        const int total = rate / 2 + clipSamples + rate / 4;
        // The unsplit clip is rendered first as the reference the two halves must reproduce.
        const auto whole = fresh.renderFromStart (total);

        // The cut 1.5 s of material into the clip, at beat 1 + 3 × stretch.
        const double splitBeat = 1.0 + 3.0 * c.stretch;
        const int newId = engine.splitAudioClip (fresh.slot, id, splitBeat);
        ASSERT_GT (newId, 0) << engine.getLastLoadLog();
        if (c.reversed)
            ASSERT_TRUE (dawtest::waitFor ([&] { return fresh.hasReversedReader (newId); })) << c.name;
        else
            EXPECT_EQ (engine.getLastLoadLog(), utf8 ("✂️ Split OK: clip ") + juce::String (id) + utf8 (" → novo clip ")
                                                    + juce::String (newId) + ".");
        const auto report = engine.getTrackClipsJson (fresh.slot);
        EXPECT_TRUE (report.contains (juce::String ("\"start\":") + juce::String (splitBeat, 4))) << report;
        // The right half keeps the clip's stretch and its 0.5 fade-out and starts with a fade-in
        // of 0.
        EXPECT_TRUE (report.contains (juce::String ("\"st\":") + juce::String (c.stretch, 3) + ",\"fi\":0.000,\"fo\":0.500"))
            << report;
        const auto halves = fresh.renderFromStart (total);

        // Only the joint differs: the left part's 40 ms fade-out before it, the right part's 6 ms
        // fade-in after it, both stretched with the clip.
        const int joint = (int) std::lround ((splitBeat - 1.0) * rate / 2.0) + rate / 2;
        const int before = (int) std::ceil (0.040 * c.stretch * rate) + 8;
        const int after = (int) std::ceil (0.006 * c.stretch * rate) + 8;
        int mismatches = 0;
        float largest = 0.0f;
        for (int k = 0; k < total; ++k)
        {
            if (k >= joint - before && k < joint + after)
                continue;
            const float d = std::abs (whole[(size_t) k] - halves[(size_t) k]);
            largest = std::max (largest, d);
            // Differences above 1e-4 count as mismatches; largest is only reported, for diagnosis.
            mismatches += d > 1.0e-4f ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0) << c.name << ": largest difference " << largest;
        // Material on both sides of the joint, not a gap or a double.
        EXPECT_GT (std::abs (halves[(size_t) (joint - before - 100)]) + std::abs (halves[(size_t) (joint + after + 100)]), 1.0e-3f)
            << c.name;
        // A silent reference would make the comparison pass trivially, so the middle of the whole
        // clip must carry sound.
        EXPECT_GT (std::abs (whole[(size_t) (rate / 2 + clipSamples / 2)]), 0.0f) << c.name;
        if (c.reversed)
            QorReverseCache::fileFor (file).deleteFile();
    }
}

TEST_F (AudioClipEdits, SplitRefusesCutsNearTheEdgesWithTheirMessage)
{
    const int id = addClip (writeFile ("four.wav", 4.0), 0.0);
    const auto outside = utf8 ("❌ ERRO (split): ponto de corte fora do clip.");
    struct Case
    {
        int slot, id;
        double beat;
        juce::String message;
    };
    const Case cases[] = {
        { slot, id, 0.02, outside },                    // 10 ms after the start
        { slot, id, 8.0 - 0.02, outside },              // 10 ms before the end
        { slot, id, -3.0, outside },
        { slot, id + 5, 4.0, utf8 ("❌ ERRO (split): clip ") + juce::String (id + 5) + utf8 (" não encontrado.") },
        { 7, id, 4.0, utf8 ("❌ ERRO (split): slot inválido ou faixa inativa (7).") },
        { -1, id, 4.0, utf8 ("❌ ERRO (split): slot inválido ou faixa inativa (-1).") },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (rig.engine->splitAudioClip (c.slot, c.id, c.beat), -1);
        EXPECT_EQ (rig.engine->getLastLoadLog(), c.message);
    }
    // No refused split may leave an extra clip on the track.
    EXPECT_EQ (DawEngineProbe::track (*rig.engine, slot).clipCount.load(), 1);
}

TEST_F (AudioClipEdits, ReversingAgainReusesTheCachedCopy)
{
    const auto file = writeFile ("again.wav", 1.0);
    const int first = addClip (file, 0.0);
    ASSERT_TRUE (rig.engine->setClipReverse (slot, first, true));
    ASSERT_TRUE (waitForReversedCopy());
    const auto copy = QorReverseCache::fileFor (file);
    ASSERT_TRUE (copy.existsAsFile());
    const auto written = copy.getLastModificationTime();

    // The pause lets a rewritten copy show a later modification time, so an unchanged time shows
    // the cached copy was reused.
    juce::Thread::sleep (50);
    const int second = addClip (file, 4.0);
    const int revision = rig.engine->getStructureRevision();
    ASSERT_TRUE (rig.engine->setClipReverse (slot, second, true));
    EXPECT_EQ (rig.engine->getStructureRevision(), revision + 1);
    ASSERT_TRUE (waitForReversedCopy());
    EXPECT_EQ (copy.getLastModificationTime(), written);
    const auto report = rig.engine->getTrackClipsJson (slot);
    // Different first and last positions of "rev":1 mean two clips report themselves reversed.
    EXPECT_NE (report.indexOf ("\"rev\":1"), report.lastIndexOf ("\"rev\":1")) << "both clips reversed: " << report;

    // Off and on again with the reader in place: no new job, no new message.
    ASSERT_TRUE (rig.engine->setClipReverse (slot, first, false));
    ASSERT_TRUE (rig.engine->setClipReverse (slot, first, true));
    juce::Thread::sleep (100);
    // Still "-" from waitForReversedCopy, so toggling with the reader in place posted no message.
    EXPECT_EQ (rig.engine->getLastLoadLog(), "-");
    EXPECT_FALSE (rig.engine->setClipReverse (slot, second + 1, true));
    copy.deleteFile();
}

TEST_F (AudioClipEdits, PlaceholderReversedWhileDecodingGetsItsCopy)
{
    const auto file = writeFile ("early.wav", 1.0);
    const int id = rig.engine->addAudioClipFromFile (slot, file.getFullPathName(), 0.0);
    // Reversing is accepted on the placeholder, before the decode has finished.
    ASSERT_TRUE (rig.engine->setClipReverse (slot, id, true));
    EXPECT_TRUE (waitForReversedCopy());
    EXPECT_TRUE (rig.engine->getTrackClipsJson (slot).contains ("\"rev\":1"));
    QorReverseCache::fileFor (file).deleteFile();
}

/** How closely played[0, count) follows the reversed source once scaled by the best gain: the gain
    and the largest difference left. The first and last 60 ms (edge fades) are left out. */
struct ReversedFit
{
    double gain = 0.0;
    float worst = 1.0f;
};
ReversedFit fitReversed (const float* played, const std::vector<float>& source)
{
    // edge = 48000 × 6 / 100 = 2880 samples, the 60 ms left out at each end.
    const int count = (int) source.size(), edge = rate * 6 / 100;
    double cross = 0.0, energy = 0.0;
    for (int k = edge; k < count - edge; ++k)
    {
        const double reference = source[(size_t) (count - 1 - k)];
        cross += played[k] * reference;
        energy += reference * reference;
    }
    ReversedFit fit;
    // Least-squares gain of played against the reversed source; without energy the gain is 0.
    fit.gain = energy > 0.0 ? cross / energy : 0.0;
    // worst starts at 1.0 so an unset fit loses any comparison, but here it must start at 0 for
    // the maximum.
    fit.worst = 0.0f;
    for (int k = edge; k < count - edge; ++k)
        fit.worst = std::max (fit.worst, std::abs (played[k] - (float) fit.gain * source[(size_t) (count - 1 - k)]));
    return fit;
}

// Two clips of one file reversed together run their jobs on two pool threads at once; both must
// end up playing the whole reversed file, round after round.
TEST (ReverseTogether, TwoClipsOfOneFileBothPlayTheWholeReversedFile)
{
    const auto samples = chord (rate);  // 1 s = 2 beats at 120 BPM
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        AudioClipSetup fresh;
        const auto file = fresh.temp.folder.getChildFile ("both" + juce::String (round) + ".wav");
        dawtest::writeFloatWav (file, samples);
        const int first = fresh.addClip (file, 0.0);
        // Beat 4 is 2 s, the second start checked below at 2 × rate.
        const int second = fresh.addClip (file, 4.0);  // from 2 s
        ASSERT_TRUE (fresh.rig.engine->setClipReverse (fresh.slot, first, true));
        ASSERT_TRUE (fresh.rig.engine->setClipReverse (fresh.slot, second, true));
        ASSERT_TRUE (dawtest::waitFor ([&] { return fresh.hasReversedReader (first) && fresh.hasReversedReader (second); }, 20000))
            << fresh.rig.engine->getLastLoadLog();

        // 3.25 s covers both 1 s clips with room after the second.
        const auto played = fresh.renderFromStart (3 * rate + rate / 4);
        for (const int start : { 0, 2 * rate })
        {
            const auto fit = fitReversed (played.data() + start, samples);
            // Silence would give a small worst, so the gain check is what shows the clip played at
            // all.
            EXPECT_GT (fit.gain, 0.3) << "clip at " << start;
            EXPECT_LT (fit.worst, 1.0e-3f) << "clip at " << start << ", gain " << fit.gain;
        }
        QorReverseCache::fileFor (file).deleteFile();
    }
}

// A timeline clip and a studio pad of one file reversed at the same time share the cached copy:
// both play all of it.
TEST (ReverseTogether, AClipAndAStudioPadOfOneFileBothPlayTheWholeReversedFile)
{
    const auto samples = chord (6 * rate);  // long enough for the two copies to overlap in time
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        AudioClipSetup fresh;
        StudioEngine studio;
        testsupport::FakeAudioDevice device (rate, 512);
        // The studio engine needs a started device (48000 Hz, 512-sample blocks) before pads play.
        studio.audioDeviceAboutToStart (&device);
        const auto file = fresh.temp.folder.getChildFile ("shared" + juce::String (round) + ".wav");
        dawtest::writeFloatWav (file, samples);
        const int clip = fresh.addClip (file, 0.0);
        studio.loadPadAudioFile (2, 1, file.getFullPathName());
        auto& pad = studio.getPadAudioPlayer (2, 1);
        ASSERT_TRUE (pad.loaded.load());

        studio.setPadAudioReverse (2, 1, true);
        ASSERT_TRUE (fresh.rig.engine->setClipReverse (fresh.slot, clip, true));
        ASSERT_TRUE (dawtest::waitFor ([&] { return fresh.hasReversedReader (clip) && pad.reverseReady.load(); }, 20000))
            << fresh.rig.engine->getLastLoadLog() << " / " << studio.getEngineLogText();

        const auto fromClip = fresh.renderFromStart (6 * rate + rate / 4);
        const auto clipFit = fitReversed (fromClip.data(), samples);
        EXPECT_GT (clipFit.gain, 0.3);
        EXPECT_LT (clipFit.worst, 1.0e-3f) << "clip gain " << clipFit.gain;

        // The pad from the start of its reversed file, every read waiting for its data.
        pad.setWaitForData (true);
        pad.restart();
        // The pad must really be playing its reversed file, not the forward one.
        ASSERT_TRUE (pad.reverseActive);
        juce::AudioBuffer<float> block (2, 512);
        std::vector<float> fromPad;
        // Two samples more than the file, so every lag tried below still has data at each position
        // fitReversed reads.
        while ((int) fromPad.size() < 6 * rate + 2)
        {
            block.clear();
            pad.renderNextBlock (block, 512, rate);
            fromPad.insert (fromPad.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
        }
        // The pad's resampler may place its output a sample or two late: the best of those lags.
        ReversedFit padFit;
        int padLag = 0;
        for (int lag = 0; lag <= 2; ++lag)
            if (const auto fit = fitReversed (fromPad.data() + lag, samples); fit.worst < padFit.worst)
            {
                padFit = fit;
                padLag = lag;
            }
        EXPECT_GT (padFit.gain, 0.3);
        EXPECT_LT (padFit.worst, 1.0e-3f) << "pad gain " << padFit.gain << ", lag " << padLag;
        pad.setWaitForData (false);
        // An empty path unloads the pad before its cached copy is deleted.
        studio.loadPadAudioFile (2, 1, {});
        QorReverseCache::fileFor (file).deleteFile();
    }
}
} // namespace
