// The General MIDI library: converting the SoundFont (against copying the same file), cold loading
// all 43 catalog instruments (against a plain decode of the same sample files), and the library's
// size on disk against its size decoded in memory.
#include "sampler/QORSamplePool.h"
#include "sampler/SFZLoader.h"
#include "studio/StudioEngine.h"
#include <benchmark/benchmark.h>

namespace
{
juce::File instrumentsFolder()
{
    return juce::File (HALVORIN_ASSETS_FALLBACK).getChildFile ("QOR_Instruments_M4A");
}

bool libraryInstalled()
{
    return instrumentsFolder().getChildFile ("GeneralMIDI/.installed").existsAsFile();
}

/** The SoundFont to convert, named by the environment (the report script fetches it). */
juce::File soundFont()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HALVORIN_GM_SOUNDFONT", {}));
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager m;
    if (m.getNumKnownFormats() == 0)
        m.registerBasicFormats();
    return m;
}

juce::Array<juce::File> catalogFiles()
{
    StudioEngine engine;
    juce::Array<juce::File> files;
    for (const auto& [id, name] : engine.getInstrumentMap())
        files.add (instrumentsFolder().getChildFile (name + ".sfz"));
    return files;
}

juce::Array<juce::File> sampleFiles()
{
    auto files = instrumentsFolder().getChildFile ("GeneralMIDI").findChildFiles (juce::File::findFiles, false, "*.ogg;*.flac");
    files.addArray (instrumentsFolder().getChildFile ("Piano").findChildFiles (juce::File::findFiles, false, "*.ogg"));
    return files;
}

void BM_ConvertLibrary (benchmark::State& state)
{
    if (! soundFont().existsAsFile())
    {
        state.SkipWithError ("set HALVORIN_GM_SOUNDFONT to the SoundFont (bench/gmlibrary/report does)");
        return;
    }
    for (auto _ : state)
    {
        const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin_gmbench_", "", false);
        juce::ChildProcess tool;
        tool.start (juce::StringArray { HALVORIN_SF2SFZ_TOOL, soundFont().getFullPathName(), out.getFullPathName(), "--except", "001_piano" });
        tool.readAllProcessOutput();
        tool.waitForProcessToFinish (600000);
        state.PauseTiming();
        out.deleteRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ConvertLibrary)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// The peer: reading the SoundFont and writing it out again, the I/O a conversion cannot avoid.
void BM_CopySoundFont (benchmark::State& state)
{
    if (! soundFont().existsAsFile())
    {
        state.SkipWithError ("set HALVORIN_GM_SOUNDFONT to the SoundFont (bench/gmlibrary/report does)");
        return;
    }
    for (auto _ : state)
    {
        const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin_gmcopy_", ".sf3", false);
        juce::MemoryBlock data;
        soundFont().loadFileAsData (data);
        out.replaceWithData (data.getData(), data.getSize());
        state.PauseTiming();
        out.deleteFile();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_CopySoundFont)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

void BM_ColdLoadAllInstruments (benchmark::State& state)
{
    if (! libraryInstalled())
    {
        state.SkipWithError ("General MIDI library not installed");
        return;
    }
    const auto files = catalogFiles();
    std::int64_t bytes = 0;
    int sounds = 0;
    for (auto _ : state)
    {
        // Held until every instrument is loaded, as the studio's channels hold them; released
        // after, so the next round decodes everything again.
        std::vector<SFZLoader::LoadResult> loaded;
        for (const auto& file : files)
            loaded.push_back (SFZLoader::load (file, instrumentsFolder(), formats()));
        bytes = gQorSampleBytes.load();
        sounds = 0;
        for (const auto& r : loaded)
            sounds += r.sounds.size();
    }
    state.counters["instruments"] = (double) files.size();
    state.counters["sounds"] = sounds;
    state.counters["decodedMiB"] = (double) bytes / 1048576.0;
}
BENCHMARK (BM_ColdLoadAllInstruments)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// The peer: opening and reading every sample file of the library into a float buffer.
void BM_PlainDecodeOfLibraryFiles (benchmark::State& state)
{
    if (! libraryInstalled())
    {
        state.SkipWithError ("General MIDI library not installed");
        return;
    }
    const auto files = sampleFiles();
    juce::int64 diskBytes = 0;
    for (const auto& f : files)
        diskBytes += f.getSize();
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
    state.counters["diskMiB"] = (double) diskBytes / 1048576.0;
}
BENCHMARK (BM_PlainDecodeOfLibraryFiles)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
