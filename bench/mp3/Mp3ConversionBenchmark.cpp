// Time to turn a 120 s stereo 48 kHz 16-bit WAV into a 192 kb/s MP3: the studio engine's
// encodeWavToMp3 and, as its peer in the same run, the lame command with the same settings
// (-q 2, 192 kb/s CBR). compare_with_lame.sh prints the ratio.
#include "studio/StudioEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 120;

struct Mp3Files
{
    Mp3Files()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-mp3-bench", "", false);
        folder.createDirectory();
        wav = folder.getChildFile ("source.wav");

        // Two unrelated tones with a slow tremolo: enough content that the encoder has work to do.
        const int frames = (int) rate * seconds;
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double tremolo = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 0.5 * t);
            buffer.setSample (0, i, (float) (0.3 * tremolo * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
            buffer.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 331.0 * t)
                                             + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 5003.0 * t)));
        }
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    ~Mp3Files() { folder.deleteRecursively(); }

    juce::File folder, wav;
};

Mp3Files& files()
{
    static Mp3Files shared;
    return shared;
}

void EncodeWavToMp3 (benchmark::State& state)
{
    StudioEngine engine;
    const auto out = files().folder.getChildFile ("engine.mp3");
    for (auto _ : state)
        if (engine.encodeWavToMp3 (files().wav.getFullPathName(), out.getFullPathName(), 192).isEmpty())
            state.SkipWithError ("conversion failed");
}

void LameCommand (benchmark::State& state)
{
    const auto out = files().folder.getChildFile ("command.mp3");
    for (auto _ : state)
    {
        juce::ChildProcess lame;
        if (! lame.start (juce::StringArray { "lame", "--silent", "-q", "2", "-b", "192", "--cbr",
                                              files().wav.getFullPathName(), out.getFullPathName() })
            || ! lame.waitForProcessToFinish (600000) || lame.getExitCode() != 0)
            state.SkipWithError ("lame failed");
    }
}
} // namespace

BENCHMARK (EncodeWavToMp3)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (LameCommand)->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
