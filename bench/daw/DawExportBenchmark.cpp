// Export speed of the timeline, each figure for bench/daw/export-figures to set beside its peer:
// - a 120 s, 16-track General MIDI song (HALVORIN_BENCH_GM_SONG) on the demo GM library
//   (HALVORIN_BENCH_GM_LIBRARY): the cold load of its instruments once, then MIDI import, render
//   and 16-bit WAV export per iteration (peer: `fluidsynth -F` on the same file and SoundFont);
// - 120 s of stereo audio on one audio track exported to MP3 and, for the encoder's share, to
//   WAV (peer: the `lame` command on the same WAV at the same settings).
#include "daw/DawEngine.h"
#include "audio/AudioFormats.h"
#include "sampler/SFZLoader.h"
#include "support/FakeAudioDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int deviceBlock = 512;
constexpr int audioSeconds = 120;

juce::File benchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("halvorin-bench-export");
        f.createDirectory();
        return f;
    }();
    return folder;
}

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}

/** The catalog file of a General MIDI program: "NNN_name.sfz" with NNN = program + 1 (129, the
    drum kit, for 128). */
juce::File instrumentFor (const juce::File& library, int program)
{
    const auto prefix = juce::String (program + 1).paddedLeft ('0', 3) + "_";
    const auto found = library.findChildFiles (juce::File::findFiles, false, prefix + "*.sfz");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

std::shared_ptr<DawEngine> startedEngine (testsupport::FakeAudioDevice& device)
{
    auto engine = DawEngine::create();
    engine->audioDeviceAboutToStart (&device);
    return engine;
}

/** The song's instruments by program, decoded once and kept, as a project that is set up keeps
    them. */
std::map<int, juce::ReferenceCountedArray<QORSound>>& songInstruments()
{
    static std::map<int, juce::ReferenceCountedArray<QORSound>> instruments;
    return instruments;
}

bool loadSongInstruments (const juce::String& song, const juce::File& library)
{
    auto engine = DawEngine::create();
    const auto answer = juce::JSON::parse (engine->importMidiProject (song));
    const auto* tracks = answer["tracks"].getArray();
    if (tracks == nullptr)
        return false;
    juce::AudioFormatManager formats;
    registerQorAudioFormats (formats);
    for (const auto& track : *tracks)
    {
        const int program = track["program"];
        const auto sfz = instrumentFor (library, program);
        if (! sfz.existsAsFile())
            return false;
        songInstruments()[program] = SFZLoader::load (sfz, sfz.getParentDirectory(), formats).sounds;
    }
    return true;
}

void BM_GmSongLoadInstruments (benchmark::State& state)
{
    const auto song = environment ("HALVORIN_BENCH_GM_SONG");
    const juce::File library (environment ("HALVORIN_BENCH_GM_LIBRARY"));
    if (song.isEmpty() || ! library.isDirectory())
    {
        state.SkipWithError ("set HALVORIN_BENCH_GM_SONG and HALVORIN_BENCH_GM_LIBRARY (bench/daw/export-figures does)");
        return;
    }
    for (auto _ : state)
        if (! loadSongInstruments (song, library))
            state.SkipWithError ("an instrument of the song is missing from the library");
}

void BM_GmSongImportRenderWav (benchmark::State& state)
{
    const auto song = environment ("HALVORIN_BENCH_GM_SONG");
    if (songInstruments().empty())
    {
        state.SkipWithError ("the instruments were not loaded");
        return;
    }
    testsupport::FakeAudioDevice device (rate, deviceBlock);
    auto engine = startedEngine (device);
    const auto out = benchFolder().getChildFile ("gm-song.wav").getFullPathName();
    for (auto _ : state)
    {
        const auto answer = juce::JSON::parse (engine->importMidiProject (song));
        for (const auto& track : *answer["tracks"].getArray())
            engine->setTrackSounds (track["slot"], songInstruments()[(int) track["program"]]);
        if (engine->exportProjectToWav (out).isEmpty())
            state.SkipWithError (engine->getLastLoadLog().toRawUTF8());
    }
}

/** 120 s of stereo 16-bit "music" (chords of sines under a slow tremolo, a little noise), the same
    every run; the peer encodes this very file. */
juce::File musicWav()
{
    const auto file = benchFolder().getChildFile ("music-120s.wav");
    if (file.existsAsFile())
        return file;
    const int frames = (int) rate * audioSeconds;
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (11);
    const double tones[] = { 110.0, 220.0, 277.18, 329.63, 440.0, 659.25 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        double v = 0.0;
        for (const auto hz : tones)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * hz * t) / 8.0;
        const double tremolo = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.5 * t);
        buffer.setSample (0, i, (float) (v * tremolo) + 0.02f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, (float) (v * (1.0 - 0.3 * tremolo)) + 0.02f * (random.nextFloat() - 0.5f));
    }
    auto part = file.getSiblingFile (file.getFileName() + ".part");
    part.deleteFile();
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (part), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    part.moveFileTo (file);
    return file;
}

/** An engine playing the 120 s file from beat 0, decoded and ready; exactly 120 s are rendered. */
std::shared_ptr<DawEngine> audioProject (testsupport::FakeAudioDevice& device)
{
    auto engine = startedEngine (device);
    const auto file = musicWav();
    const int slot = engine->addTrackOfType ("music", DawTrack::audioTrack);
    engine->setTrackVolume (slot, 1.0f);
    engine->addAudioClipFromFile (slot, file.getFullPathName(), 0.0);
    const auto ready = juce::String::fromUTF8 ("✅ Clip de áudio pronto: ") + file.getFileName();
    for (int waited = 0; engine->getLastLoadLog() != ready && waited < 20000; waited += 5)
        juce::Thread::sleep (5);
    // A fade-out (shorter than a sample block) leaves out the two-second tail.
    engine->setMasterFades (0.0f, 0.001f);
    return engine;
}

void BM_AudioExportMp3 (benchmark::State& state)
{
    testsupport::FakeAudioDevice device (rate, deviceBlock);
    auto engine = audioProject (device);
    const auto out = benchFolder().getChildFile ("music.mp3").getFullPathName();
    for (auto _ : state)
        if (engine->exportProjectToMp3 (out).isEmpty())
            state.SkipWithError (engine->getLastLoadLog().toRawUTF8());
}

void BM_AudioExportWav (benchmark::State& state)
{
    testsupport::FakeAudioDevice device (rate, deviceBlock);
    auto engine = audioProject (device);
    const auto out = benchFolder().getChildFile ("music-export.wav").getFullPathName();
    for (auto _ : state)
        if (engine->exportProjectToWav (out).isEmpty())
            state.SkipWithError (engine->getLastLoadLog().toRawUTF8());
}
} // namespace

BENCHMARK (BM_GmSongLoadInstruments)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK (BM_GmSongImportRenderWav)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK (BM_AudioExportMp3)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK (BM_AudioExportWav)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (3)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
