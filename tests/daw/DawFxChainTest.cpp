// The timeline's effect chains on a fake device: the loading messages of chain edits, clip chains
// that ring for six seconds after their clip and are then cleared, bypass and the reset of every
// tail, MIDI clip pan, master volume and fades, non-finite samples kept out of the chains, and a callback that neither
// allocates nor frees with every kind of chain running at the longest block.
#include "DawTimelineRig.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>

namespace
{
using dawtest::TimelineRig;
using dawtest::utf8;

constexpr int rate = 48000;
constexpr double secondsPerBeat = 0.5;  // 120 BPM

/** Test effect: writes NaN into every odd sample, or only watches whether its input is finite. */
class ProbeEffect final : public AudioEffect
{
public:
    explicit ProbeEffect (bool poison) : poisons (poison) {}

    juce::String getName() const override { return "Probe"; }
    void prepare (const juce::dsp::ProcessSpec&) override {}
    void applyParameter (const juce::String&, float) override {}

    void process (const juce::dsp::AudioBlock<float>& block) override
    {
        for (std::size_t ch = 0; ch < block.getNumChannels(); ++ch)
            for (std::size_t i = 0; i < block.getNumSamples(); ++i)
            {
                auto& x = block.getChannelPointer (ch)[i];
                sawNonFinite = sawNonFinite || ! std::isfinite (x);
                if (poisons && i % 2 == 1)
                    x = std::numeric_limits<float>::quiet_NaN();
            }
        ++processCalls;
    }

    bool poisons;
    bool sawNonFinite = false;
    int processCalls = 0;
};

/** A short burst of noise: the clip a reverb tail is measured after. */
std::vector<float> noiseBurst (int length, float level)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-level, level);
    std::vector<float> samples ((size_t) length);
    for (auto& s : samples)
        s = uniform (random);
    return samples;
}

/** One audio track and one MIDI track (the impulse instrument) on a rig. */
struct FxTimeline
{
    explicit FxTimeline (int blockSize = 512, bool startDevice = true) : rig (blockSize)
    {
        if (startDevice)
            rig.start();
        rig.engine->setRootPath (temp.folder.getFullPathName());
        audioSlot = rig.engine->addTrackOfType ("audio", DawTrack::audioTrack);
        midiSlot = rig.engine->addTrackOfType ("keys", DawTrack::midiTrack);
        rig.engine->setTrackSounds (midiSlot, dawtest::loadSounds (dawtest::writeImpulseInstrument (temp.folder)));
    }

    /** Adds a clip of these samples at startBeat on the audio track once it is decoded; its id. */
    int addAudioClip (const char* name, const std::vector<float>& samples, double startBeat = 0.0)
    {
        const auto file = temp.folder.getChildFile (name);
        dawtest::writeFloatWav (file, samples);
        const int id = rig.engine->addAudioClipFromFile (audioSlot, file.getFullPathName(), startBeat);
        EXPECT_GT (id, 0);
        const auto ready = utf8 ("✅ Clip de áudio pronto: ") + file.getFileName();
        EXPECT_TRUE (dawtest::waitFor ([&] { return rig.engine->getLastLoadLog() == ready; })) << rig.engine->getLastLoadLog();
        return id;
    }

    int addMidiClip (const char* json)
    {
        const int id = rig.engine->addMidiClipFromJson (midiSlot, json);
        EXPECT_GT (id, 0);
        return id;
    }

    /** A reverb with the longest room and no damping: a tail that is still audible after 6 s. */
    void longReverb (const std::function<void (const juce::String&, float)>& setParam)
    {
        setParam ("time", 1.0f);
        setParam ("feedback", 0.0f);
        setParam ("level", 1.0f);
    }

    float peakOf (double fromSeconds, double toSeconds) const
    {
        const int from = (int) (fromSeconds * rate);
        return testsupport::peak (rig.left.data() + from, (int) (toSeconds * rate) - from);
    }
    double rmsOf (double fromSeconds, double toSeconds) const
    {
        const int from = (int) (fromSeconds * rate);
        return testsupport::rms (rig.left.data() + from, (int) (toSeconds * rate) - from);
    }

    dawtest::TempFolder temp;
    TimelineRig rig;
    int audioSlot = -1, midiSlot = -1;
};

// --- Loading messages -------------------------------------------------------------------------------

TEST (DawFxChains, EditsWriteTheirExactLoadingMessages)
{
    FxTimeline t;
    // Slots 0 and 1 exist; make slot 3 active as well.
    t.rig.engine->addTrackOfType ("third", DawTrack::audioTrack);
    ASSERT_EQ (t.rig.engine->addTrackOfType ("fourth", DawTrack::audioTrack), 3);
    auto& engine = *t.rig.engine;

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        const char* message;  ///< nullptr: the previous message stays
    };
    const Case cases[] = {
        { "track effect", [&] { engine.addTrackFx (3, "Reverb"); }, "🎛️ FX 'Reverb' inserido no slot 3." },
        { "unknown track effect", [&] { engine.addTrackFx (3, "Reverbb"); }, "❌ FX desconhecido: Reverbb" },
        { "clip effect", [&] { engine.addClipFx (3, 7, "Delay"); }, "🎛️ FX 'Delay' no clipe 7 (slot 3)." },
        { "unknown clip effect", [&] { engine.addClipFx (3, 7, "delay"); }, "❌ FX desconhecido: delay" },
        { "master effect", [&] { engine.addMasterFx ("EQ"); }, "🎛️ FX 'EQ' no MASTER." },
        { "unknown master effect", [&] { engine.addMasterFx ("Fuzzz"); }, "❌ FX master desconhecido: Fuzzz" },
        { "track effect on an empty slot", [&] { engine.addTrackFx (5, "Reverb"); }, nullptr },
        { "track effect on slot 32", [&] { engine.addTrackFx (32, "Reverb"); }, nullptr },
        { "clip effect with a negative id", [&] { engine.addClipFx (3, -1, "Reverb"); }, nullptr },
        { "editing an effect", [&] { engine.setTrackFxParam (3, 0, "time", 0.5f); engine.setMasterFxBypass (0, true); }, nullptr },
    };
    for (const auto& c : cases)
    {
        engine.setLoadLog ("before");
        c.edit();
        EXPECT_EQ (engine.getLastLoadLog(), c.message != nullptr ? utf8 (c.message) : juce::String ("before")) << c.what;
    }

    // Only the known types joined a chain.
    EXPECT_EQ (engine.getTrackFxCount (3), 1);
    EXPECT_EQ (engine.getTrackFxCount (5), 0);
    EXPECT_EQ (engine.getClipFxCount (3, 7), 1);
    EXPECT_EQ (engine.getClipFxCount (3, -1), 0);
    EXPECT_EQ (engine.getMasterFxCount(), 1);
}

TEST (DawFxChains, ClipChainsGoWithTheirLastEffectTheirClipOrTheirTrack)
{
    FxTimeline t;
    auto& engine = *t.rig.engine;
    const int clip = t.addMidiClip (R"({"start":0,"length":4,"notes":[]})");

    // A chain set up for a clip that does not exist yet stays until its clip goes.
    engine.addClipFx (t.midiSlot, 99, "Reverb");
    engine.addClipFx (t.midiSlot, clip, "Reverb");
    engine.addClipFx (t.midiSlot, clip, "Delay");
    engine.removeClipFx (t.midiSlot, clip, 5);
    EXPECT_EQ (engine.getClipFxCount (t.midiSlot, clip), 2) << "an invalid index keeps a chain that holds effects";
    engine.removeClipFx (t.midiSlot, clip, 0);
    EXPECT_EQ (engine.getClipFxCount (t.midiSlot, clip), 1);
    engine.removeClipFx (t.midiSlot, clip, 0);
    EXPECT_EQ (engine.getClipFxCount (t.midiSlot, clip), 0);
    EXPECT_EQ (DawEngineProbe::track (engine, t.midiSlot).fx.clipFx.count (clip), 0u) << "the emptied slot is erased";

    engine.addClipFx (t.midiSlot, clip, "EQ");
    EXPECT_FALSE (engine.removeClip (t.midiSlot, 42));
    EXPECT_EQ (engine.getClipFxCount (t.midiSlot, 99), 1) << "removing another clip keeps it";
    ASSERT_TRUE (engine.removeClip (t.midiSlot, clip));
    EXPECT_EQ (engine.getClipFxCount (t.midiSlot, clip), 0);

    engine.addTrackFx (t.midiSlot, "Chorus");
    engine.clearTrackClips (t.midiSlot);
    EXPECT_EQ (engine.getClipFxCount (t.midiSlot, 99), 0);
    EXPECT_EQ (engine.getTrackFxCount (t.midiSlot), 1) << "clearing the clips keeps the track's chain";
    engine.removeTrack (t.midiSlot);
    EXPECT_EQ (engine.getTrackFxCount (t.midiSlot), 0);
    EXPECT_EQ (engine.addTrackOfType ("again", DawTrack::midiTrack), t.midiSlot);
    EXPECT_EQ (engine.getTrackFxCount (t.midiSlot), 0) << "a new track in the slot starts without chains";
}

// --- Clip tails -------------------------------------------------------------------------------------

struct TailCase
{
    const char* what;
    bool midi;
    double tailFromSeconds;  ///< when the clip stops feeding its chain
};

void PrintTo (const TailCase& c, std::ostream* os) { *os << c.what; }

class ClipTail : public ::testing::TestWithParam<TailCase>
{
};

TEST_P (ClipTail, ReverbRingsForSixSecondsAfterTheClipThenItsStateIsCleared)
{
    const auto c = GetParam();
    FxTimeline t;
    auto& engine = *t.rig.engine;
    int slot = t.audioSlot, clip = -1;
    if (c.midi)
    {
        slot = t.midiSlot;
        // The clip stays current for two beats after its end (beat 1), so its chain is fed
        // until beat 3.
        clip = t.addMidiClip (R"({"start":0,"length":1,"notes":[{"b":0,"l":0.5,"n":60}]})");
    }
    else
    {
        clip = t.addAudioClip ("burst.wav", noiseBurst (rate / 4, 0.2f));
        // Reads wait for the disk, so playing the clip again after a seek is exact.
        DawEngineProbe::track (engine, slot).audioClips.front()->reader->setReadTimeout (5000);
    }
    engine.addClipFx (slot, clip, "Reverb");
    t.longReverb ([&] (const juce::String& name, float v) { engine.setClipFxParam (slot, clip, 0, name, v); });

    engine.play();
    t.rig.render ((int) ((c.tailFromSeconds + 7.0) * rate));

    const double end = c.tailFromSeconds;
    EXPECT_GT (t.rmsOf (end + 0.5, end + 1.0), 1.0e-3) << "the tail rings after the clip";
    const double late = t.rmsOf (end + 5.8, end + 5.98);
    EXPECT_GT (late, 1.0e-3) << "still audible just before six seconds";
    // Rings for 6 s (rounded up to whole blocks), then the chain is cleared: true silence, where
    // a reverb left alone would still ring at about the level just measured.
    EXPECT_TRUE (testsupport::isSilent (t.rig.left.data() + (int) ((end + 6.03) * rate), (int) (0.9 * rate), 0.0f));
    EXPECT_FALSE (DawEngineProbe::track (engine, slot).fx.clipFx.at (clip)->chain.isTailActive());

    // Played again, the clip sounds exactly as the first time: the reverb kept nothing of the
    // first pass (a chain that only stopped running would bring its old ring back here).
    const std::vector<float> first (t.rig.left.begin(), t.rig.left.begin() + rate / 2);
    engine.seekBeats (0.0);
    t.rig.left.clear();
    t.rig.render (rate / 2);
    double difference = 0.0;
    for (int i = 512; i < rate / 2; ++i)
        difference = std::max (difference, (double) std::abs (t.rig.left[(size_t) i] - first[(size_t) i]));
    EXPECT_LT (difference, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (DawFxChains, ClipTail,
                          ::testing::Values (TailCase { "audio clip", false, 0.25 },
                                             TailCase { "MIDI clip", true, 3.0 * secondsPerBeat }),
                          [] (const auto& info) { return info.param.midi ? std::string ("MidiClip") : std::string ("AudioClip"); });

// --- Bypass -------------------------------------------------------------------------------------------

enum class ChainLevel { track, clip, master };

const char* chainLevelName (ChainLevel level)
{
    return level == ChainLevel::track ? "Track" : level == ChainLevel::clip ? "Clip" : "Master";
}

void PrintTo (ChainLevel level, std::ostream* os) { *os << chainLevelName (level); }

class BypassTail : public ::testing::TestWithParam<ChainLevel>
{
};

enum class TailAction { none, bypassAndEnable, resetAllTails };

/** A reverb at the level rings after a 0.25 s burst; at 1 s the action is taken (a bypass is
    lifted again 0.25 s later). The peak of the output from 1.3 s to 1.8 s. */
float peakAfter (ChainLevel level, TailAction action)
{
    FxTimeline t;
    auto& engine = *t.rig.engine;
    const int clip = t.addAudioClip ("burst.wav", noiseBurst (rate / 4, 0.2f));
    std::function<void (bool)> bypass;
    switch (level)
    {
        case ChainLevel::track:
            engine.addTrackFx (t.audioSlot, "Reverb");
            t.longReverb ([&] (const juce::String& n, float v) { engine.setTrackFxParam (t.audioSlot, 0, n, v); });
            bypass = [&] (bool b) { engine.setTrackFxBypass (t.audioSlot, 0, b); };
            break;
        case ChainLevel::clip:
            engine.addClipFx (t.audioSlot, clip, "Reverb");
            t.longReverb ([&] (const juce::String& n, float v) { engine.setClipFxParam (t.audioSlot, clip, 0, n, v); });
            bypass = [&] (bool b) { engine.setClipFxBypass (t.audioSlot, clip, 0, b); };
            break;
        case ChainLevel::master:
            engine.addMasterFx ("Reverb");
            t.longReverb ([&] (const juce::String& n, float v) { engine.setMasterFxParam (0, n, v); });
            bypass = [&] (bool b) { engine.setMasterFxBypass (0, b); };
            break;
    }

    engine.play();
    t.rig.render (rate);
    EXPECT_GT (t.rmsOf (0.9, 1.0), 1.0e-3) << "the tail rings before the action";
    if (action == TailAction::bypassAndEnable)
        bypass (true);
    if (action == TailAction::resetAllTails)
        engine.resetAllEffectTails();
    t.rig.render (rate / 4);
    if (action == TailAction::bypassAndEnable)
        bypass (false);
    t.rig.render (rate * 3 / 4);
    return t.peakOf (1.3, 1.8);
}

TEST_P (BypassTail, ReEnablingAnEffectReplaysNoOldTail)
{
    EXPECT_GT (peakAfter (GetParam(), TailAction::none), 1.0e-3f) << "left alone, the reverb still rings";
    EXPECT_EQ (peakAfter (GetParam(), TailAction::bypassAndEnable), 0.0f);
}

TEST_P (BypassTail, ResettingAllTailsSilencesEveryChainAtOnce)
{
    EXPECT_EQ (peakAfter (GetParam(), TailAction::resetAllTails), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (DawFxChains, BypassTail, ::testing::Values (ChainLevel::track, ChainLevel::clip, ChainLevel::master),
                          [] (const auto& info) { return std::string (chainLevelName (info.param)); });

// --- MIDI clip pan ------------------------------------------------------------------------------------

TEST (DawFxChains, MidiClipPanAppliesWithAndWithoutAClipChain)
{
    for (const char* chain : { "", "Reverb" })
    {
        FxTimeline t;
        auto& engine = *t.rig.engine;
        const int clip = t.addMidiClip (R"({"start":0,"length":2,"notes":[{"b":0,"l":1,"n":60}]})");
        ASSERT_TRUE (engine.setClipPan (t.midiSlot, clip, 1.0f));
        if (*chain != 0)
            engine.addClipFx (t.midiSlot, clip, chain);
        engine.play();
        t.rig.render (rate / 2);

        EXPECT_TRUE (testsupport::isSilent (t.rig.left.data(), rate / 2, 0.0f)) << chain;
        EXPECT_GT (testsupport::rms (t.rig.right.data() + 1024, rate / 4), 0.1) << chain;
    }
}

// --- Master volume and fades -------------------------------------------------------------------------

TEST (DawFxChains, MasterVolumeAndFadesAreStoredClamped)
{
    FxTimeline t;
    auto& engine = *t.rig.engine;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        float volume, storedVolume;
    } volumes[] = { { 3.0f, 2.0f }, { -1.0f, 0.0f }, { nan, 0.0f }, { 0.5f, 0.5f } };
    for (const auto& v : volumes)
    {
        engine.setMasterVolume (v.volume);
        EXPECT_EQ (engine.getMasterVolume(), v.storedVolume) << v.volume;
    }

    const struct
    {
        float fadeIn, fadeOut, storedIn, storedOut;
    } fades[] = { { 45.0f, -3.0f, 30.0f, 0.0f }, { nan, 2.5f, 0.0f, 2.5f }, { 1.5f, 30.5f, 1.5f, 30.0f } };
    for (const auto& f : fades)
    {
        engine.setMasterFades (f.fadeIn, f.fadeOut);
        EXPECT_EQ (engine.getMasterFadeInSeconds(), f.storedIn) << f.fadeIn;
        EXPECT_EQ (engine.getMasterFadeOutSeconds(), f.storedOut) << f.fadeOut;
    }
}

TEST (DawFxChains, MasterFadeOutReachesTheProjectEndWithoutAStatusReport)
{
    FxTimeline t;
    constexpr float level = 0.25f;
    // 4 s of a flat level: the project ends at beat 8.
    t.addAudioClip ("flat.wav", std::vector<float> (4 * rate, level));
    t.rig.engine->setMasterFades (0.0f, 2.0f);
    t.rig.engine->play();
    t.rig.render (4 * rate);

    const float full = 0.9f * level;
    EXPECT_NEAR (t.rig.left[(size_t) rate], full, 1.0e-3f) << "before the fade-out";
    EXPECT_NEAR (t.rig.left[(size_t) (3 * rate)], full * 0.5f, 2.0e-3f) << "half way through the 2 s fade-out";
    EXPECT_NEAR (t.rig.left[(size_t) (3.5 * rate)], full * 0.25f, 2.0e-3f);
}

// --- Non-finite samples ----------------------------------------------------------------------------------

class NonFiniteChain : public ::testing::TestWithParam<ChainLevel>
{
};

TEST_P (NonFiniteChain, EffectAfterANaNProducingOneGetsZerosAndSoDoesTheMix)
{
    FxTimeline t;
    auto& engine = *t.rig.engine;
    const int clip = t.addAudioClip ("flat.wav", std::vector<float> (rate, 0.25f));
    auto poison = std::make_unique<ProbeEffect> (true);
    auto watcher = std::make_unique<ProbeEffect> (false);
    auto* watched = watcher.get();

    auto& track = DawEngineProbe::track (engine, t.audioSlot);
    if (GetParam() == ChainLevel::track)
    {
        track.fx.fxChain.append (std::move (poison));
        track.fx.fxChain.append (std::move (watcher));
    }
    else
    {
        engine.addClipFx (t.audioSlot, clip, "Booster");
        auto& chain = track.fx.clipFx.at (clip)->chain;
        chain.append (std::move (poison));
        chain.append (std::move (watcher));
    }

    engine.play();
    t.rig.render (rate / 2);
    EXPECT_GT (watched->processCalls, 40);
    EXPECT_FALSE (watched->sawNonFinite);
    // Odd samples were NaN after the first effect: zeros from there on; even ones carry the clip.
    for (int i = 2000; i < rate / 2; i += 2)
    {
        ASSERT_EQ (t.rig.left[(size_t) i + 1], 0.0f) << i + 1;
        ASSERT_GT (std::abs (t.rig.left[(size_t) i]), 0.05f) << i;
    }
}

TEST_P (NonFiniteChain, NaNInAClipFileDoesNotSilenceAReverbForGood)
{
    FxTimeline t;
    auto& engine = *t.rig.engine;
    // A float file whose first 0.1 s are NaN, then a flat level.
    std::vector<float> samples ((size_t) rate, 0.25f);
    std::fill (samples.begin(), samples.begin() + rate / 10, std::numeric_limits<float>::quiet_NaN());
    const int clip = t.addAudioClip ("nan.wav", samples);
    if (GetParam() == ChainLevel::track)
        engine.addTrackFx (t.audioSlot, "Reverb");
    else
        engine.addClipFx (t.audioSlot, clip, "Reverb");

    engine.play();
    t.rig.render (rate);
    for (size_t i = 0; i < (size_t) rate; ++i)
        ASSERT_TRUE (std::isfinite (t.rig.left[i])) << i;
    EXPECT_GT (t.rmsOf (0.3, 0.9), 0.1) << "the reverb plays what follows the NaN";
}

INSTANTIATE_TEST_SUITE_P (DawFxChains, NonFiniteChain, ::testing::Values (ChainLevel::track, ChainLevel::clip),
                          [] (const auto& info) { return std::string (chainLevelName (info.param)); });

// --- Real time --------------------------------------------------------------------------------------------

TEST (DawFxChains, ChainsAtTheLongestBlockNeitherAllocateNorFree)
{
    // 8192-sample device blocks: the engine renders blocks of up to 16384 samples.
    FxTimeline t (8192, false);
    auto& engine = *t.rig.engine;
    constexpr int longest = 16384;
    const int early = t.addAudioClip ("early.wav", noiseBurst (rate / 2, 0.2f));
    const int midiClip = t.addMidiClip (R"({"start":0,"length":2,"notes":[{"b":0,"l":1,"n":60}]})");
    // Chains made before the device starts have buffers for the blocks of no device yet.
    engine.addClipFx (t.audioSlot, early, "Reverb");
    engine.addClipFx (t.midiSlot, midiClip, "Delay");
    t.rig.start();
    const int late = t.addAudioClip ("late.wav", noiseBurst (rate / 2, 0.2f), 4.0);
    engine.addClipFx (t.audioSlot, late, "Chorus");
    engine.addClipFx (t.audioSlot, late, "Reverb");
    engine.addTrackFx (t.audioSlot, "EQ");
    engine.addTrackFx (t.midiSlot, "Compressor");
    engine.addMasterFx ("Reverb");
    engine.setClipPan (t.audioSlot, late, -0.5f);

    EXPECT_EQ (DawEngineProbe::track (engine, t.audioSlot).fx.clipFx.at (early)->buffer.getNumSamples(), longest);
    EXPECT_EQ (DawEngineProbe::track (engine, t.audioSlot).fx.clipFx.at (late)->buffer.getNumSamples(), longest);

    engine.play();
    // The rig keeps what the callback wrote: room for it now, so only the engine is counted.
    constexpr int blocks = 30;  // about 10 s: every clip plays, rings out and is cleared
    t.rig.left.reserve ((size_t) (blocks * longest));
    t.rig.right.reserve ((size_t) (blocks * longest));

    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < blocks; ++i)
    {
        t.rig.block (longest);
        if (i == 20)
            engine.stop();
    }
    EXPECT_EQ (counter.stop(), 0u);
    EXPECT_EQ (testsupport::freesWhileArmed(), 0u);

    EXPECT_GT (testsupport::rms (t.rig.left.data() + 2 * rate, rate / 2), 1.0e-3) << "the late clip played through its chain";
    EXPECT_FALSE (DawEngineProbe::track (engine, t.audioSlot).fx.clipFx.at (early)->chain.isTailActive());
}
} // namespace
