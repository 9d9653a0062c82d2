// Reads Ogg Vorbis through FFmpeg's Vorbis decoder, which needs less than half of libvorbis's
// time, with libvorbis's own answers for the length and the first and last frames (Ogg pages are
// read with libogg, the granule positions trim the start and the end as libvorbis does). Reads go
// straight on through the file; a jump elsewhere goes to JUCE's libvorbis reader, which seeks.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

class VorbisAudioReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream (like every AudioFormatReader). */
    explicit VorbisAudioReader (juce::InputStream* source);
    ~VorbisAudioReader() override;

    bool isOpen() const noexcept { return decoder != nullptr; }
    /** Gives the stream back to the caller instead of deleting it. */
    void releaseInputStream() noexcept { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<juce::AudioFormatReader> seeker; // JUCE's reader, for reads away from the decoder

    bool readFromSeeker (int* const* destChannels, int numDestChannels, juce::int64 startSampleInFile, int numSamples);
};
