// Cost of the timeline's audio callback at 48 kHz and 128 frames: 16 MIDI tracks each holding a
// four-note chord on the demo piano (about 64 voices) and 16 audio tracks each playing a stretched,
// faded, panned clip, reported as the fraction of the block's real-time budget (2.67 ms), with
// the allocations the callback made.
#include "daw/DawEngine.h"
#include "audio/AudioFormats.h"
#include "sampler/SFZLoader.h"
#include "support/AllocationCounter.h"
#include "support/FakeAudioDevice.h"

#include <benchmark/benchmark.h>

/** Counts the voices sounding on the timeline's tracks. */
struct DawEngineProbe
{
    // Reads the tracks' synths directly; the benchmark calls it only between blocks, never during
    // one.
    static int activeVoices (DawEngine& engine)
    {
        int count = 0;
        for (auto& track : engine.model.tracks)
            for (int v = 0; v < track.synth.getNumVoices(); ++v)
                count += track.synth.getVoice (v)->isVoiceActive() ? 1 : 0;
        return count;
    }
};

namespace
{
// 128 frames at 48 kHz make the 2.67 ms budget of one block.
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr int midiTracks = 16;
constexpr int audioTracks = 16;

juce::File writeClipFile (const juce::File& folder)
{
    const auto file = folder.getChildFile ("clip.wav");
    // (int) rate * 8 gives 384,000 frames, eight seconds of stereo.
    juce::AudioBuffer<float> buffer (2, (int) rate * 8);
    juce::Random random (3);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // A step of 0.0577 radians per sample at 48 kHz is about 441 Hz (0.0577 × 48000 / 2π); the
        // right channel is the left inverted, with noise of at most ±0.025.
        const auto v = 0.3f * (float) std::sin (i * 0.0577) + 0.05f * (random.nextFloat() - 0.5f);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

struct TimelineSetup
{
    TimelineSetup()
    {
        // A fresh folder for each setup, deleted again by the destructor.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-bench-daw-cb", "", false);
        folder.createDirectory();
        engine->audioDeviceAboutToStart (&device);

        juce::AudioFormatManager formats;
        registerQorAudioFormats (formats);
        const auto piano = juce::File (HALVORIN_ASSETS_DIR).getChildFile ("QOR_Instruments_M4A/001_piano.sfz");
        // Loaded once and handed to all 16 MIDI tracks.
        const auto sounds = SFZLoader::load (piano, piano.getParentDirectory(), formats).sounds;
        for (int t = 0; t < midiTracks; ++t)
        {
            const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
            engine->setTrackSounds (slot, sounds);
            // A four-note chord held through the 8-beat loop: four voices a track.
            juce::String notes;
            for (int k = 0; k < 4; ++k)
                notes << (notes.isEmpty() ? "" : ",") << "{\"b\":0,\"l\":8,\"n\":" << 48 + t + k * 4 << "}";
            engine->addMidiClipFromJson (slot, "{\"start\":0,\"length\":8,\"notes\":[" + notes + "]}");
        }

        const auto clip = writeClipFile (folder);
        for (int t = 0; t < audioTracks; ++t)
        {
            const int slot = engine->addTrackOfType ({}, DawTrack::audioTrack);
            const int id = engine->addAudioClipFromFile (slot, clip.getFullPathName(), 0.0);
            // Stretch factors run from 0.8 for track 0 to 1.55 for track 15 in steps of 0.05.
            engine->setClipStretch (slot, id, 0.8 + 0.05 * t);
            engine->setClipFades (slot, id, 0.5, 0.5);
            engine->setClipPan (slot, id, t % 2 == 0 ? -0.3f : 0.3f);
        }
        // Every placeholder reports "dur":0.000 until its file is decoded.
        for (int waited = 0; waited < 20000 && engine->getAllTrackClipsJson().contains ("\"dur\":0.000"); waited += 10)
            juce::Thread::sleep (10);

        // The 8-beat loop matches the chord's length, so the chord keeps sounding through every
        // block.
        engine->setLoopRegion (0.0, 8.0);
        engine->setLoopEnabled (true);
        engine->play();
        // 200 warm-up blocks (25,600 frames, about 0.53 s) start the voices and the clip playback
        // before timing begins.
        for (int i = 0; i < 200; ++i)
            block();
    }

    ~TimelineSetup()
    {
        // The engine is released before the folder holding its clip file is deleted.
        engine.reset();
        folder.deleteRecursively();
    }

    void block()
    {
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});
    }

    testsupport::FakeAudioDevice device { rate, blockSize };
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    juce::AudioBuffer<float> outputs { 2, blockSize };
    juce::File folder;
};

void BM_TimelineCallback (benchmark::State& state)
{
    TimelineSetup setup;
    double voices = 0.0;
    std::int64_t blocks = 0;
    std::size_t allocations = 0;
    for (auto _ : state)
    {
        // Only the block sits between arming and disarming, so the count holds just the callback's
        // allocations and frees, summed over all iterations.
        testsupport::armAllocationCounter();
        setup.block();
        allocations += testsupport::disarmAllocationCounter() + testsupport::freesWhileArmed();
        benchmark::ClobberMemory();
        // Voices are sampled every 64th block; the "voices" counter divides their sum by blocks /
        // 64 samples.
        if ((++blocks & 63) == 0)
            voices += DawEngineProbe::activeVoices (*setup.engine);
    }

    // Budget times iterations per second, inverted, gives time per block divided by 2.67 ms; 0.5
    // means a block takes about 1.33 ms.
    state.counters["budget_fraction"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate
                                                                                  | benchmark::Counter::kInvert);
    state.counters["voices"] = blocks >= 64 ? voices / (double) (blocks / 64) : 0.0;
    state.counters["allocations_and_frees"] = (double) allocations;
}
} // namespace

// At least 3 s of measuring, so thousands of blocks are averaged.
BENCHMARK (BM_TimelineCallback)->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK_MAIN();
