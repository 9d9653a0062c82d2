// A read-only juce::AudioFormat over FFmpeg for containers JUCE's basic formats cannot read.
// Lengths are exact (encoder priming and tail padding trimmed) and random reads are
// sample-accurate.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    FFmpegAudioFormat();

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
