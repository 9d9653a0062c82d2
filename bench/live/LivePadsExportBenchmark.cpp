// Speed of the live-pads export: a 16-channel project (8 channels of sampler loops, 8 of streamed
// audio pads) whose four scenes last 120 s, rendered offline at 48 kHz, alone and encoded to MP3 as it
// renders. Reported as multiples of real time beside the goal of 20×.
#include "audio/Mp3Encoder.h"
#include "studio/StudioEngine.h"
#include "support/FakeAudioDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
// The fake device is opened with 512-sample blocks at the same 48 kHz rate that every generated
// file is written at.
constexpr int deviceBlock = 512;
// Four scenes of a one-bar (2 s) loop played 15 times: 120 s.
constexpr int numScenes = 4;
constexpr int sceneRepeats = 15;
constexpr double goalTimesRealTime = 20.0;

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // The file is deleted first so that the writer starts from an empty file rather than writing
    // after content left by an earlier run.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(), 16, {}, 0));
    // A 16-bit WAV from a float buffer stores samples clipped to ±1, so callers keep their levels
    // below that.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** A generated instrument when the demo piano's samples are not installed: a bright decaying tone. */
juce::File writeToneInstrument (const juce::File& folder)
{
    const int length = (int) (3.0 * rate);
    juce::AudioBuffer<float> tone (1, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (juce::MathConstants<double>::twoPi * 220.0 * h * t) / h;
        // The tone is six harmonics of 220 Hz at 1/h strength, summing to at most 2.45, so the
        // peak stays under 0.2 × 2.45 ≈ 0.49. Its exp(−1.5 t) decay leaves about 1 % of that by
        // the end at 3 s.
        tone.setSample (0, i, (float) (0.2 * v * std::exp (-1.5 * t)));
    }
    writeWav (folder.getChildFile ("tone.wav"), tone, rate);
    auto sfz = folder.getChildFile ("tone.sfz");
    // In MIDI numbering, key 57 is the 220 Hz note the tone was built on. One region spans keys
    // 0–127, so every note is played from this one sample.
    sfz.replaceWithText ("<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=57 ampeg_release=0.3\n");
    return sfz;
}

/** One bar with a note every half beat on the channel. */
juce::File writeBusyBar (const juce::File& file, int midiChannel, int firstKey)
{
    constexpr int ticks = 480;
    juce::MidiMessageSequence track;
    for (int step = 0; step < 8; ++step)
    {
        const int key = firstKey + (step * 5) % 12;
        // At 480 ticks per quarter, steps fall every 240 ticks and the eight steps fill 1920
        // ticks. The key offsets (step × 5) % 12 run 0, 5, 10, 3, 8, 1, 6, 11, so no key repeats
        // within the bar.
        track.addEvent (juce::MidiMessage::noteOn (midiChannel, key, (juce::uint8) 96), step * ticks / 2.0);
        // Each note lasts 0.4 of a step, 96 ticks, so it is off before the next one starts.
        track.addEvent (juce::MidiMessage::noteOff (midiChannel, key), (step + 0.4) * ticks / 2.0);
    }
    // This pairs each note-off with its note-on within the sequence.
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}

struct ExportProject
{
    ExportProject()
    {
        // A fresh, not yet existing folder keeps this run's files apart from leftovers of another
        // run.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-bench-export", "", false);
        folder.createDirectory();

        const auto assets = juce::File (HALVORIN_ASSETS_DIR).getChildFile ("QOR_Instruments_M4A");
        const bool pianoInstalled = assets.getChildFile ("Piano").isDirectory();
        const auto instrument = pianoInstalled ? assets.getChildFile ("001_piano.sfz") : writeToneInstrument (folder);
        // The label shown beside the results says which instrument was timed, since the two differ
        // in cost.
        instrumentName = pianoInstalled ? "demo piano" : "generated tone";

        engine->audioDeviceAboutToStart (&device);
        for (int c = 0; c < 8; ++c)
        {
            engine->loadInstrument (c, instrument.getFullPathName());
            for (int scene = 0; scene < numScenes; ++scene)
                engine->loadPadLoop (c, scene, writeBusyBar (folder.getChildFile ("bar" + juce::String (c) + "_" + juce::String (scene) + ".mid"),
                                                             c + 1, 48 + 3 * c + scene).getFullPathName(),
                                     "loop");
        }
        engine->waitForPadLoopLoads();
        for (int c = 0; c < 8; ++c)
            for (int scene = 0; scene < numScenes; ++scene)
                engine->setPadRepeatCount (c, scene, sceneRepeats);

        // Eight different stereo files of 10 s, looping under the scene.
        const int length = (int) (10.0 * rate);
        // One buffer serves all eight pads; every sample of both channels is overwritten before
        // each file is written.
        juce::AudioBuffer<float> audio (2, length);
        for (int c = 8; c < 16; ++c)
        {
            // Seeding with the channel number gives each pad its own noise that is the same on
            // every run.
            juce::Random random (c);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                // The pitch is 110 + 37c Hz, from 406 Hz on channel 8 to 665 Hz on channel 15. The
                // right channel carries the tone inverted.
                const auto v = (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + 37.0 * c) * t));
                // The added noise stays within ±0.01.
                audio.setSample (0, i, v + 0.02f * (random.nextFloat() - 0.5f));
                audio.setSample (1, i, -v + 0.02f * (random.nextFloat() - 0.5f));
            }
            const auto file = folder.getChildFile ("pad" + juce::String (c) + ".wav");
            writeWav (file, audio, rate);
            // The same file serves all four scenes of the channel.
            for (int scene = 0; scene < numScenes; ++scene)
                engine->loadPadAudioFile (c, scene, file.getFullPathName());
        }
    }

    ~ExportProject()
    {
        // The engine is destroyed before the folder with its instrument, loops and pads is
        // deleted.
        engine.reset();
        folder.deleteRecursively();
    }

    /** Renders the project into the sink; returns the seconds of audio rendered. */
    double render (const StudioEngine::LivePadsPrepare& prepare, const StudioEngine::LivePadsSink& sink)
    {
        juce::int64 samples = 0;
        const bool ok = engine->renderLivePadsOffline (prepare, [&] (const juce::AudioBuffer<float>& block, int n) {
            samples += n;
            return sink (block, n);
        });
        // A failed render reports 0 s, which timeRenders turns into a skipped benchmark.
        return ok ? (double) samples / rate : 0.0;
    }

    testsupport::FakeAudioDevice device { rate, deviceBlock };
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();
    juce::File folder;
    juce::String instrumentName;
};

template <typename Run>
void timeRenders (benchmark::State& state, Run run)
{
    // The project is built once, outside the timed loop, so set-up and file writing are not
    // counted, and every iteration renders the same project.
    ExportProject project;
    double audioSeconds = 0.0, wallSeconds = 0.0, cpuSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // std::clock counts the CPU time of the whole process rather than wall time.
        const auto cpuStart = std::clock();
        const double rendered = run (project);
        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        cpuSeconds += (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
        audioSeconds += rendered;
        if (rendered <= 0.0)
            state.SkipWithError ("the render failed");
    }
    // audio_s should read 120, the length of the four scenes.
    state.counters["audio_s"] = audioSeconds / (double) state.iterations();
    // For example, 120 s of audio rendered in 4 s of wall time reads 30, to be set beside goal_x
    // of 20.
    state.counters["x_realtime"] = wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0;
    // The machine is shared: the process's CPU time (every thread, the disk readers' included)
    // shows the figure an idle machine would give.
    state.counters["x_realtime_cpu"] = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
    state.counters["goal_x"] = goalTimesRealTime;
    state.SetLabel (project.instrumentName.toStdString());
}

void BM_LivePadsExportRender (benchmark::State& state)
{
    timeRenders (state, [] (ExportProject& project) {
        return project.render ([] (double, juce::int64) { return true; },
                               [] (const juce::AudioBuffer<float>& block, int) {
                                   // Reading the first sample of each block keeps the rendering
                                   // from being optimised away.
                                   benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
                                   return true;
                               });
    });
}

void BM_LivePadsExportRenderAndMp3 (benchmark::State& state)
{
    timeRenders (state, [] (ExportProject& project) {
        juce::MemoryOutputStream out;
        std::unique_ptr<audio::LameMp3Encoder> encoder;
        const double seconds = project.render (
            [&] (double renderRate, juce::int64) {
                // The encoder is made in the prepare callback, once the render's rate is known. An
                // encoder that is not ready fails the render before any block is delivered.
                encoder = std::make_unique<audio::LameMp3Encoder> (2, (int) renderRate, 192, 2);
                return encoder->isReady();
            },
            [&] (const juce::AudioBuffer<float>& block, int n) {
                // The encoded output goes to memory, so no disk writes are timed.
                return encoder->encode (block.getReadPointer (0), block.getReadPointer (1), n, out);
            });
        // The encoder is null if prepare never ran. The final flush must also succeed, otherwise
        // the iteration counts as failed.
        return encoder != nullptr && encoder->flush (out) ? seconds : 0.0;
    });
}
} // namespace

// Fixed iteration counts keep each case to a few 120 s renders, and UseRealTime reports wall time
// rather than CPU time.
BENCHMARK (BM_LivePadsExportRender)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (BM_LivePadsExportRenderAndMp3)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
