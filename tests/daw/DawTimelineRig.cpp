// The timeline test rig and its generated instrument and files.
#include "DawTimelineRig.h"

#include "audio/AudioFormats.h"
#include "sampler/SFZLoader.h"

namespace dawtest
{
juce::File writeImpulseInstrument (const juce::File& folder)
{
    // Two seconds of steady holdLevel at 48 kHz, with a single impulseLevel spike at the start so
    // that each note's onset can be found.
    std::vector<float> sample (96000, holdLevel);
    sample[0] = impulseLevel;
    writeFloatWav (folder.getChildFile ("impulse.wav"), sample);
    auto sfz = folder.getChildFile ("impulse.sfz");
    // One region spans every key with its root at 60 and has no attack or release, so a note's
    // start and end fall exactly on its events.
    sfz.replaceWithText ("<region> sample=impulse.wav lokey=0 hikey=127 pitch_keycenter=60 ampeg_attack=0 ampeg_release=0\n");
    return sfz;
}

juce::ReferenceCountedArray<QORSound> loadSounds (const juce::File& sfz)
{
    juce::AudioFormatManager formats;
    registerQorAudioFormats (formats);
    // Sample paths in the SFZ are resolved relative to its own folder.
    return SFZLoader::load (sfz, sfz.getParentDirectory(), formats).sounds;
}

void writeFloatWav (const juce::File& file, const std::vector<float>& samples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 32, {}, 0));
    // The writer owns the stream and completes the file when it is destroyed at the end of this
    // function.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

namespace
{
/** Passes reads through to a real reader, each one late. */
class SlowReader final : public juce::AudioFormatReader
{
public:
    SlowReader (std::unique_ptr<juce::AudioFormatReader> sourceToUse, int delayMs)
        : juce::AudioFormatReader (nullptr, "Slow"), source (std::move (sourceToUse)), delay (delayMs)
    {
        // These fields are copied so that callers see the wrapped file's format and length.
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Each read waits first, however small it is.
        juce::Thread::sleep (delay);
        return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    int delay;
};
} // namespace

juce::AudioFormatReader* SlowWavFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::AudioFormatReader> wav (juce::WavAudioFormat().createReaderFor (source, deleteStreamIfOpeningFails));
    // When the file fails to open, this returns null; when slowing is off, it returns the plain
    // WAV reader.
    if (wav == nullptr || ! slow.load())
        return wav.release();
    return new SlowReader (std::move (wav), delayMs);
}

SlowWavFormat& registerSlowWav (DawEngine& engine, int delayMs)
{
    auto* format = new SlowWavFormat (delayMs);
    // The engine's format manager takes ownership, and the returned reference lets a test switch
    // slowing on and off.
    DawEngineProbe::formats (engine).registerFormat (format, false);
    return *format;
}

TimelineRig::TimelineRig (int blockSizeToUse, int numInputsToUse, double rateToUse)
    : rate (rateToUse), blockSize (blockSizeToUse), device (rateToUse, blockSizeToUse, numInputsToUse),
      numInputs (numInputsToUse), outputs (2, 1 << 16), inputs (std::max (numInputsToUse, 1), 1 << 16)
{
}

void TimelineRig::start() { engine->audioDeviceAboutToStart (&device); }

void TimelineRig::block (int n)
{
    // A size of zero or less means one full block.
    if (n <= 0)
        n = blockSize;
    for (int ch = 0; ch < numInputs; ++ch)
    {
        // Each input channel is cleared first, so it stays silent when no inputSource is set.
        inputs.clear (ch, 0, n);
        if (inputSource)
            inputSource (ch, inputs.getWritePointer (ch), n);
    }
    // Stale values in the outputs show whether the engine overwrites them.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (outputs.getWritePointer (ch), 0.5f, n);
    engine->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numInputs,
                                              outputs.getArrayOfWritePointers(), 2, n, {});
    // Every block is appended, so left and right hold everything the engine has output so far.
    left.insert (left.end(), outputs.getReadPointer (0), outputs.getReadPointer (0) + n);
    right.insert (right.end(), outputs.getReadPointer (1), outputs.getReadPointer (1) + n);
}

void TimelineRig::render (int numSamples)
{
    // The count is rounded up to whole blocks: 1000 samples at 512 per block runs two blocks,
    // which is 1024 samples.
    for (int done = 0; done < numSamples; done += blockSize)
        block();
}
} // namespace dawtest
