// Voice cost of SFZ synthesis: a chord of voices with a resonant filter, filter and pitch
// envelopes and two LFOs against the same chord of plain voices, on the same generated sample.
// bench/sampler/synthesis-ratio runs both and prints the ratio.
#include "sampler/QORSound.h"
#include "sampler/QORSynthesiser.h"
#include "sampler/QORVoice.h"
#include <benchmark/benchmark.h>
#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

/** Four seconds of a mono tone with some overtones, so that the filter has work to do. */
std::shared_ptr<const QORSampleData> toneData()
{
    std::vector<std::int16_t> frames ((size_t) sampleRate * 4);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const double t = juce::MathConstants<double>::twoPi * 220.0 * (double) i / sampleRate;
        frames[i] = (std::int16_t) std::lround (9000.0 * (std::sin (t) + 0.5 * std::sin (3 * t) + 0.25 * std::sin (7 * t)));
    }
    return std::make_shared<QORSampleData> (std::move (frames), std::vector<std::int16_t>(), sampleRate);
}

QORSound::Ptr makeSound (bool synthesised)
{
    QORSound::Ptr s = new QORSound();
    static const auto data = toneData();
    s->data = data;
    s->keys.setRange (0, 128, true);
    s->sourceSampleRate = sampleRate;
    s->loopMode = "loop_continuous";
    s->attack = 0.01;
    s->release = 0.3;
    SFZSynthesis synthesis;
    if (synthesised)
    {
        s->cutoff = 1200.0f;
        auto& f = synthesis.filters[0];
        f.given = true;
        f.type = SFZFilterType::lpf2p;
        f.resonance = 6.0f;
        f.keytrack = 50.0f;
        synthesis.filterEnvelope.attack = 0.3f;
        synthesis.filterEnvelope.decay = 1.0f;
        synthesis.filterEnvelope.sustain = 30.0f;
        synthesis.filterEnvelope.depth = 2400.0f;
        synthesis.pitchEnvelope.decay = 0.2f;
        synthesis.pitchEnvelope.sustain = 0.0f;
        synthesis.pitchEnvelope.depth = 50.0f;
        synthesis.lfos.resize (3);
        synthesis.lfos[0].freq = 3.0f; // amplitude
        synthesis.lfos[0].volume = 2.0f;
        synthesis.lfos[2].freq = 5.0f; // pitch
        synthesis.lfos[2].pitch = 20.0f;
        synthesis.lfos[2].delay = 0.1f;
    }
    s->setSynthesis (synthesis);
    return s;
}

void BM_Voices (benchmark::State& state, bool synthesised)
{
    const int voices = (int) state.range (0);
    QORSynthesiser synth;
    for (int v = 0; v < voices; ++v)
        synth.addVoice (new QORVoice (&synth));
    synth.setCurrentPlaybackSampleRate (sampleRate);
    synth.addSound (makeSound (synthesised).get());

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer none;
    auto startChord = [&]
    {
        for (int v = 0; v < voices; ++v)
            synth.noteOn (1, 36 + (v * 5) % 48, 0.4f + 0.5f * (float) (v % 3) / 2.0f);
    };
    startChord();
    int rendered = 0;
    for (auto _ : state)
    {
        // Restart now and then, so that envelopes spend time in their moving stages too.
        if (rendered >= (int) sampleRate * 2)
        {
            synth.allNotesOff (0, false);
            startChord();
            rendered = 0;
        }
        out.clear();
        synth.renderNextBlock (out, none, 0, blockSize);
        rendered += blockSize;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.counters["voicesPerCore"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate * voices,
                                                          benchmark::Counter::kIsRate);
}

void BM_PlainVoices (benchmark::State& state) { BM_Voices (state, false); }
void BM_SynthesisedVoices (benchmark::State& state) { BM_Voices (state, true); }
BENCHMARK (BM_PlainVoices)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SynthesisedVoices)->Arg (16)->Unit (benchmark::kMicrosecond);
} // namespace
