// The slow WAV format: a reader that sleeps before each read of its source's samples.
#include "support/SlowAudioFormat.h"

#include "audio/AudioFormats.h"

namespace testsupport
{
namespace
{
// Wraps a real reader and delays each sample read. It owns the source reader and shares the
// settings with the format, so a delay the test changes later takes effect on the next read.
class SlowReader : public juce::AudioFormatReader
{
public:
    SlowReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, std::shared_ptr<SlowWavFormat::Settings> s)
        : juce::AudioFormatReader (nullptr, "Slow WAV"), source (std::move (sourceReader)), settings (std::move (s))
    {
        // Copies the source's format description, so callers see the same rate, bit depth, length,
        // channel count and sample type that the plain WAV reader reports.
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // The delay is loaded fresh on every call, and the sleep comes before the read, so the
        // calling thread blocks even when the read then fails.
        juce::Thread::sleep (settings->readDelayMs.load());
        return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::shared_ptr<SlowWavFormat::Settings> settings;
};
} // namespace

SlowWavFormat::SlowWavFormat (std::shared_ptr<Settings> s)
    : juce::AudioFormat ("Slow WAV", ".wav"), settings (std::move (s))
{
}

// Clearing first puts the slow format at the front. The manager tries its formats in registration
// order, so WAV files open through it rather than through a WAV format the program registers
// afterwards.
void SlowWavFormat::putInFront (juce::AudioFormatManager& manager, std::shared_ptr<Settings> settings)
{
    manager.clearFormats();
    manager.registerFormat (new SlowWavFormat (std::move (settings)), false);
    registerQorAudioFormats (manager);
}

juce::AudioFormatReader* SlowWavFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    // Sleeps and counts before any parsing, so opens that then fail are still delayed and still
    // counted.
    juce::Thread::sleep (settings->openDelayMs.load());
    const int count = ++settings->opened;
    if (settings->onOpened)
        settings->onOpened (count);
    // A null result means the stream is not WAV. Returning null lets the caller fall back to
    // another format.
    std::unique_ptr<juce::AudioFormatReader> source (wav.createReaderFor (stream, deleteStreamIfOpeningFails));
    if (source == nullptr)
        return nullptr;
    // Hands over the shared settings pointer, so the reader keeps them alive even if this format
    // object is destroyed first.
    return new SlowReader (std::move (source), settings);
}
} // namespace testsupport
