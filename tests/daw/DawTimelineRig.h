// The timeline engine on a fake device (48 kHz, 512-sample blocks unless told otherwise): the
// test calls the engine's audio callback block by block and keeps what it wrote. Also the test
// instrument (a sample that starts with an impulse and holds a constant level, no attack and no
// release, so notes start and end on exact samples) and a probe into the engine's project model.
#pragma once

#include "DawFixtures.h"
#include "support/FakeAudioDevice.h"

#include <functional>
#include <vector>

/** Reaches the engine's private parts (declared a friend by DawEngine). */
struct DawEngineProbe
{
    static DawTrack& track (DawEngine& engine, int slot) { return engine.model.tracks[(size_t) slot]; }
    static juce::AudioFormatManager& formats (DawEngine& engine) { return engine.loaders.formatManager; }
    static juce::TimeSliceThread& diskThread (DawEngine& engine) { return engine.loaders.diskThread; }
    static juce::ThreadPool& clipLoadPool (DawEngine& engine) { return engine.loaders.clipLoadPool; }
    static std::mutex& structureLock (DawEngine& engine) { return engine.model.structureLock; }
    static QorMasterBus& masterBus (DawEngine& engine) { return engine.masterBus; }
    static std::atomic<bool>& instrumentLoadBusy (DawEngine& engine) { return engine.instrumentLoadBusy; }
    static double projectLengthForFades (DawEngine& engine) { return engine.transport.projectLengthBeats.load(); }
};

namespace dawtest
{
constexpr float impulseLevel = 1.0f;
constexpr float holdLevel = 0.25f;

/** Writes `<folder>/impulse.sfz` over every key, root key 60, with its 2-second sample. */
juce::File writeImpulseInstrument (const juce::File& folder);
/** The sounds of an SFZ file, loaded through the program's formats. */
juce::ReferenceCountedArray<QORSound> loadSounds (const juce::File& sfz);
/** Writes a mono 32-bit float WAV of the given samples at 48 kHz. */
void writeFloatWav (const juce::File& file, const std::vector<float>& samples, double sampleRate = 48000.0);

/** A WAV format for files named "*.slowwav": a reader made while `slow` is set waits delayMs
    before every read, as a disk that cannot keep up. Readers made before keep their pace. */
class SlowWavFormat final : public juce::AudioFormat
{
public:
    explicit SlowWavFormat (int delayMsToUse) : juce::AudioFormat ("Slow WAV", ".slowwav"), delayMs (delayMsToUse) {}

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }

    std::atomic<bool> slow { false };

private:
    const int delayMs;
};

/** Registers a slow WAV format in the engine's formats; the engine owns it. */
SlowWavFormat& registerSlowWav (DawEngine& engine, int delayMs);

class TimelineRig
{
public:
    explicit TimelineRig (int blockSize = 512, int numInputs = 0, double rate = 48000.0);

    /** Announces the device to the engine. */
    void start();
    /** One callback of n samples (the device block when n is 0); appends the outputs. */
    void block (int n = 0);
    /** Whole blocks covering at least numSamples more samples. */
    void render (int numSamples);

    double rate;
    int blockSize;
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    testsupport::FakeAudioDevice device;
    std::vector<float> left, right;
    /** Fills input channel `channel` of the next block; unset means silence. */
    std::function<void (int channel, float* data, int numSamples)> inputSource;

private:
    int numInputs;
    juce::AudioBuffer<float> outputs, inputs;
};
} // namespace dawtest
