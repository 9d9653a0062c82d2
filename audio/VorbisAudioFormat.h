// A read-only juce::AudioFormat for Ogg Vorbis over VorbisAudioReader (FFmpeg's decoder). A file it
// cannot open is left to the formats registered after it.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

class VorbisAudioFormat : public juce::AudioFormat
{
public:
    VorbisAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
