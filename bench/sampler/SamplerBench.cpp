// Sampler speed: voices rendered per core against a bare interpolation loop over the same data,
// and piano loading (cold, against a plain decode of the same files, and warm from the pool).
// bench/sampler/sampler-ratios runs it beside the oggdec command and prints the ratios.
#include "audio/AudioFormats.h"
#include "sampler/QORSynthesiser.h"
#include "sampler/QORVoice.h"
#include "sampler/SFZLoader.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

juce::File pianoFile()
{
    return juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A/001_piano.sfz");
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager m;
    if (m.getNumKnownFormats() == 0)
        registerQorAudioFormats (m);
    return m;
}

bool pianoInstalled()
{
    return pianoFile().getSiblingFile ("Piano/C4v8.ogg").existsAsFile();
}

// Held notes spread over the keyboard so that every voice reads a different sample.
void startHeldNotes (QORSynthesiser& synth, int voices)
{
    for (int v = 0; v < voices; ++v)
        synth.noteOn (1, 28 + (v * 7) % 72, 0.3f + 0.6f * (float) (v % 4) / 3.0f);
}

void BM_PianoVoices (benchmark::State& state)
{
    if (! pianoInstalled())
    {
        state.SkipWithError ("piano samples not installed");
        return;
    }
    const int voices = (int) state.range (0);
    auto loaded = SFZLoader::load (pianoFile(), pianoFile().getParentDirectory(), formats());
    QORSynthesiser synth;
    for (int v = 0; v < voices; ++v)
        synth.addVoice (new QORVoice (&synth));
    synth.setCurrentPlaybackSampleRate (sampleRate);
    for (auto* s : loaded.sounds)
        synth.addSound (s);

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer none;
    startHeldNotes (synth, voices);
    int rendered = 0;
    for (auto _ : state)
    {
        // Piano samples end after ~10 s; restart the chord before the voices run out.
        if (rendered >= (int) sampleRate * 5)
        {
            synth.allNotesOff (0, false);
            startHeldNotes (synth, voices);
            rendered = 0;
        }
        out.clear();
        synth.renderNextBlock (out, none, 0, blockSize);
        rendered += blockSize;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Real-time factor: seconds of audio per second of CPU, for the whole chord.
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
    state.counters["voicesPerCore"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate * voices,
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK (BM_PianoVoices)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);

// The limit: a bare linear-interpolation loop over the same 16-bit data, stereo, fixed gain, no
// envelope, filter or bookkeeping.
void BM_BareInterpolationLoop (benchmark::State& state)
{
    if (! pianoInstalled())
    {
        state.SkipWithError ("piano samples not installed");
        return;
    }
    const int voices = (int) state.range (0);
    auto loaded = SFZLoader::load (pianoFile(), pianoFile().getParentDirectory(), formats());
    struct Bare { const QORSampleData* data; double pos; double step; };
    std::vector<Bare> bare;
    for (int v = 0; v < voices; ++v)
    {
        const auto s = loaded.sounds.getUnchecked ((v * 7) % loaded.sounds.size());
        bare.push_back ({ s->data.get(), 0.0, std::pow (2.0, (v % 3) / 12.0) });
    }

    juce::AudioBuffer<float> out (2, blockSize);
    for (auto _ : state)
    {
        out.clear();
        float* l = out.getWritePointer (0);
        float* r = out.getWritePointer (1);
        for (auto& b : bare)
        {
            const auto* left = b.data->leftSamples.data();
            const auto* right = b.data->numChannels == 2 ? b.data->rightSamples.data() : left;
            const int last = b.data->numSamples - 1;
            for (int n = 0; n < blockSize; ++n)
            {
                if (b.pos >= last)
                    b.pos = 0.0;
                const int i = (int) b.pos;
                const float f = (float) (b.pos - i);
                l[n] += 0.3f / 32768.0f * (left[i] + f * (left[i + 1] - left[i]));
                r[n] += 0.3f / 32768.0f * (right[i] + f * (right[i + 1] - right[i]));
                b.pos += b.step;
            }
        }
        benchmark::DoNotOptimize (l);
    }
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
    state.counters["voicesPerCore"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate * voices,
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK (BM_BareInterpolationLoop)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);

void BM_PianoColdLoad (benchmark::State& state)
{
    if (! pianoInstalled())
    {
        state.SkipWithError ("piano samples not installed");
        return;
    }
    std::int64_t bytes = 0;
    const auto cpuBefore = std::clock();
    for (auto _ : state)
    {
        // Nothing else holds the piano, so each load decodes every file again.
        auto r = SFZLoader::load (pianoFile(), pianoFile().getParentDirectory(), formats());
        bytes = gQorSampleBytes.load();
        benchmark::DoNotOptimize (r.sounds.size());
    }
    state.counters["MiB"] = (double) bytes / 1048576.0;
    // CPU of every thread of the process per load: on a busy machine the wall clock shows the
    // share of the cores the load got, this shows the work it did.
    state.counters["processCpuMs"] = 1000.0 * (double) (std::clock() - cpuBefore) / CLOCKS_PER_SEC
                                     / (double) state.iterations();
}
// Wall clock: the decoding happens on the loader's worker threads.
BENCHMARK (BM_PianoColdLoad)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// The peer: opening and reading every piano file into a float buffer, nothing else.
void BM_PlainDecodeOfPianoFiles (benchmark::State& state)
{
    if (! pianoInstalled())
    {
        state.SkipWithError ("piano samples not installed");
        return;
    }
    const auto files = pianoFile().getSiblingFile ("Piano").findChildFiles (juce::File::findFiles, false, "*.ogg");
    juce::AudioBuffer<float> block (2, 32768);
    for (auto _ : state)
    {
        for (const auto& f : files)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (f));
            for (juce::int64 start = 0; start < reader->lengthInSamples; start += 32768)
                reader->read (&block, 0, (int) juce::jmin ((juce::int64) 32768, reader->lengthInSamples - start), start, true, true);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }
    state.counters["files"] = (double) files.size();
}
BENCHMARK (BM_PlainDecodeOfPianoFiles)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

void BM_PianoWarmLoad (benchmark::State& state)
{
    if (! pianoInstalled())
    {
        state.SkipWithError ("piano samples not installed");
        return;
    }
    // One instrument stays loaded, so every further load finds its data in the pool.
    const auto held = SFZLoader::load (pianoFile(), pianoFile().getParentDirectory(), formats());
    for (auto _ : state)
    {
        auto r = SFZLoader::load (pianoFile(), pianoFile().getParentDirectory(), formats());
        benchmark::DoNotOptimize (r.sounds.size());
    }
    state.counters["MiB"] = (double) gQorSampleBytes.load() / 1048576.0;
}
BENCHMARK (BM_PianoWarmLoad)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
