// Cost of each effect type on a 128-frame stereo block at 48 kHz (studio family on its mono
// block), and of the pitch detector on a mono block. The "rt_fraction" counter is the share of the
// block's real-time budget (128 / 48000 s) one call takes.
#include "effects/chain/EffectFactory.h"
#include "effects/pitch/PitchDetector.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
// 128 / 48000 s, about 2.67 ms.
constexpr double blockBudgetSeconds = blockSize / sampleRate;

juce::AudioBuffer<float> programme (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // A fixed seed gives the same input every run: a 220 Hz sine of amplitude 0.3 plus hiss of
    // ±0.05.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> hiss (-0.05f, 0.05f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate) + hiss (rng));
    return buffer;
}

void setBudgetCounter (benchmark::State& state)
{
    // As a rate, inverted, this gives elapsed time / (iterations × budget), which is one call's
    // share of the 2.67 ms block.
    state.counters["rt_fraction"] = benchmark::Counter ((double) state.iterations() * blockBudgetSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void effectCost (benchmark::State& state, const char* type, bool synth)
{
    auto effect = synth ? effects::createSynthEffect (type) : effects::createStudioEffect (type);
    effect->prepare ({ sampleRate, blockSize, 2 });
    // Studio effects get a one-channel buffer and synth effects two.
    const int channels = synth ? 2 : 1;
    constexpr int blocks = 64;
    const auto source = programme (channels, blockSize * blocks);
    auto work = source;
    int block = 0;

    for (auto _ : state)
    {
        // Every 64th call restores the input from source, with timing paused, so the effect never
        // works on its own earlier output.
        if (block == 0)
        {
            state.PauseTiming();
            work.makeCopyOf (source, true);
            state.ResumeTiming();
        }
        // Block b covers frames b * 128 to b * 128 + 127 of the 8,192-frame buffer.
        effect->process (juce::dsp::AudioBlock<float> (work).getSubBlock ((std::size_t) (block * blockSize), blockSize));
        block = (block + 1) % blocks;
        benchmark::ClobberMemory();
    }
    setBudgetCounter (state);
}

void pitchDetectorCost (benchmark::State& state)
{
    PitchDetector detector;
    detector.prepare (sampleRate);
    // 375 blocks of 128 samples make 48,000 samples, one second of input.
    const auto source = programme (1, blockSize * 375);
    int block = 0;
    for (auto _ : state)
    {
        detector.processStrided (source.getReadPointer (0, block * blockSize), blockSize);
        block = (block + 1) % 375;
        // Reading the result keeps the detection from being optimized away.
        benchmark::DoNotOptimize (detector.frequency);
    }
    setBudgetCounter (state);
}

// Runs during static initialization, so every catalog type gets a Studio/ and a Synth/ benchmark
// before main starts.
const bool registered = [] {
    for (const auto* type : effects::catalogTypeNames)
    {
        benchmark::RegisterBenchmark ((std::string ("Studio/") + type).c_str(), effectCost, type, false);
        benchmark::RegisterBenchmark ((std::string ("Synth/") + type).c_str(), effectCost, type, true);
    }
    benchmark::RegisterBenchmark ("PitchDetector/mono", pitchDetectorCost);
    return true;
}();
} // namespace

BENCHMARK_MAIN();
