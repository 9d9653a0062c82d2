// Cost of one studio callback block at 48 kHz / 128 frames with all 16 channels playing pad loops
// on the demo piano (and the demo drum kit when it is installed), reported as the fraction of the
// block's real-time budget it uses.
#include "studio/StudioEngine.h"
#include "support/FakeAudioDevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** A one-bar loop: a note every half beat, each held for a third of its slot. */
juce::File writeBusyLoop (const juce::File& file, int channel, int firstKey, bool drums)
{
    constexpr int ticks = 480;
    juce::MidiMessageSequence track;
    for (int step = 0; step < 8; ++step)
    {
        const int key = drums ? 35 + (step * 5) % 20 : firstKey + (step * 7) % 12;
        track.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 90), step * ticks / 2.0);
        track.addEvent (juce::MidiMessage::noteOff (channel, key), (step + 0.3) * ticks / 2.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}

struct LiveSetup
{
    explicit LiveSetup (bool withChains)
    {
        const juce::File instruments = juce::File (HALVORIN_ASSETS_DIR).getChildFile ("QOR_Instruments_M4A");
        const auto piano = instruments.getChildFile ("001_piano.sfz");
        const auto kit = instruments.getChildFile ("129_percussion.sfz");
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-bench-live", "", false);
        folder.createDirectory();

        engine->setRootPath (instruments.getFullPathName());
        for (int c = 0; c < StudioEngine::numChannels; ++c)
        {
            const bool drums = c % 4 == 3 && kit.existsAsFile();
            engine->loadInstrument (c, (drums ? kit : piano).getFullPathName());
            engine->setChannelMute (c, false);
            const auto loop = writeBusyLoop (folder.getChildFile ("loop" + juce::String (c) + ".mid"), c + 1, 48 + 2 * c, drums);
            engine->loadPadLoop (c, 0, loop.getFullPathName(), drums ? "bateria" : "piano");
        }
        engine->waitForPadLoopLoads();
        drumChannels = kit.existsAsFile() ? 4 : 0;

        if (withChains)
        {
            for (int c = 0; c < StudioEngine::numChannels; ++c)
            {
                engine->addSynthEffect (c, "EQ");
                engine->addSynthEffect (c, "Compressor");
            }
            engine->addMasterEffect ("Compressor");
            engine->addMasterEffect ("Reverb");
            engine->setMasterBusEnabled (true);
        }

        engine->audioDeviceAboutToStart (&device);
        engine->playAllChannels();
        // Two bars in, so every loop has wrapped and the voices are at their steady count.
        for (int i = 0; i < (int) (4.0 * rate / blockSize); ++i)
            block();
    }

    ~LiveSetup()
    {
        engine.reset();
        folder.deleteRecursively();
    }

    void block()
    {
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, blockSize, {});
    }

    int activeVoices() const
    {
        int count = 0;
        for (int c = 0; c < StudioEngine::numChannels; ++c)
        {
            auto& synth = engine->getChannelSynth (c);
            for (int v = 0; v < synth.getNumVoices(); ++v)
                count += synth.getVoice (v)->isVoiceActive() ? 1 : 0;
        }
        return count;
    }

    testsupport::FakeAudioDevice device { rate, blockSize };
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();
    juce::AudioBuffer<float> outputs { 2, blockSize };
    juce::File folder;
    int drumChannels = 0;
};

void BM_LiveCallback16Channels (benchmark::State& state)
{
    LiveSetup setup (state.range (0) != 0);
    double voices = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        setup.block();
        benchmark::ClobberMemory();
        if ((++blocks & 63) == 0)
            voices += setup.activeVoices();
    }

    const double budgetSeconds = blockSize / rate;
    state.counters["budget_fraction"] = benchmark::Counter (budgetSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                               | benchmark::Counter::kInvert);
    state.counters["voices"] = blocks >= 64 ? voices / (double) (blocks / 64) : 0.0;
    state.counters["drum_channels"] = setup.drumChannels;
}
} // namespace

// Argument: 0 = samplers and pads only, 1 = plus an EQ and a compressor on every channel and a
// compressor and a reverb on the master bus.
BENCHMARK (BM_LiveCallback16Channels)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->MinTime (3.0);
BENCHMARK_MAIN();
