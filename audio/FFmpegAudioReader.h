// Reads one audio stream of a container through libavformat/libavcodec as float frames.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

class FFmpegAudioReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream (like every AudioFormatReader). */
    explicit FFmpegAudioReader (juce::InputStream* source);
    ~FFmpegAudioReader() override;

    bool isOpen() const noexcept { return decoder != nullptr; }
    /** Gives the stream back to the caller instead of deleting it. */
    void releaseInputStream() noexcept { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
};
