// Sampler speed: voices rendered per core against a bare interpolation loop over the same data,
// and piano loading (cold, against the oggdec command and a plain decode of the same files, and
// warm from the pool).
// bench/sampler/sampler-ratios runs it beside the oggdec command and prints the ratios.
#include "audio/AudioFormats.h"
#include "sampler/QORSynthesiser.h"
#include "sampler/QORVoice.h"
#include "sampler/SFZLoader.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <sys/resource.h>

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

juce::StringArray oggdecCommand()
{
    juce::StringArray command { "oggdec", "-Q", "-R", "-b", "16", "-o", "/dev/null" };
    for (const auto& f : pianoFile().getSiblingFile ("Piano").findChildFiles (juce::File::findFiles, false, "*.ogg"))
        command.add (f.getFullPathName());
    return command;
}

double childCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// The cold piano load against its peer, the `oggdec` command (vorbis-tools) decoding the same 120
// files in one process to 16-bit PCM that it throws away. Each iteration runs both, one right
// after the other (the order alternating), so that a machine busy with other work weighs on both
// alike; the ratio is of their summed wall times. The reported time is the load's.
void BM_PianoColdLoad (benchmark::State& state)
{
    if (! pianoInstalled())
    {
        state.SkipWithError ("piano samples not installed");
        return;
    }
    const auto command = oggdecCommand();
    std::int64_t bytes = 0;
    double loadMs = 0.0, oggdecMs = 0.0, loadCpuMs = 0.0, oggdecCpuMs = 0.0;
    SFZLoader::LoadResult previous;
    bool loadFirst = true;

    const auto runOggdec = [&]
    {
        const double cpuBefore = childCpuMs();
        const auto start = std::chrono::steady_clock::now();
        juce::ChildProcess oggdec;
        const bool ran = oggdec.start (command, 0) && oggdec.waitForProcessToFinish (600000) && oggdec.getExitCode() == 0;
        oggdecMs += msSince (start);
        oggdecCpuMs += childCpuMs() - cpuBefore;
        return ran;
    };
    const auto runLoad = [&]
    {
        // Cold: the previous load is let go first, and with it the pool's last hold on the
        // piano, so this load finds nothing live and decodes every file.
        previous = {};
        if (gQorSampleBytes.load() != 0)
            return -1.0;
        const auto cpuBefore = std::clock();
        const auto start = std::chrono::steady_clock::now();
        previous = SFZLoader::load (pianoFile(), pianoFile().getParentDirectory(), formats());
        const double ms = msSince (start);
        loadCpuMs += 1000.0 * (double) (std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        bytes = gQorSampleBytes.load();
        return ms;
    };

    for (auto _ : state)
    {
        if (! loadFirst && ! runOggdec())
        {
            state.SkipWithError ("oggdec did not run (Debian package vorbis-tools)");
            break;
        }
        const double ms = runLoad();
        if (ms < 0.0)
        {
            state.SkipWithError ("sample data still live: the load would not be cold");
            break;
        }
        if (loadFirst && ! runOggdec())
        {
            state.SkipWithError ("oggdec did not run (Debian package vorbis-tools)");
            break;
        }
        loadMs += ms;
        state.SetIterationTime (ms / 1000.0);
        loadFirst = ! loadFirst;
    }
    const auto n = (double) state.iterations();
    state.counters["MiB"] = (double) bytes / 1048576.0;
    state.counters["oggdecMs"] = oggdecMs / n;
    state.counters["ratioToOggdec"] = oggdecMs > 0.0 ? loadMs / oggdecMs : 0.0;
    // CPU per run, over all threads (the load decodes on the shared workers): on a busy machine
    // the wall clock shows the share of the cores each got, this shows the work each did.
    state.counters["loadCpuMs"] = loadCpuMs / n;
    state.counters["oggdecCpuMs"] = oggdecCpuMs / n;
}
BENCHMARK (BM_PianoColdLoad)->Unit (benchmark::kMillisecond)->Iterations (4)->UseManualTime();

// Opening and reading every piano file into a float buffer, nothing else, on one thread.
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
