// The MP3 encoder both engines use: one libmp3lame handle at a fixed rate, bitrate (CBR) and
// channel count, fed float blocks and writing the encoded bytes to a stream.
#pragma once
#include <juce_core/juce_core.h>

#include <memory>

namespace audio
{
class LameMp3Encoder
{
public:
    /** numChannels 1 (mono) or 2 (stereo); quality as lame's (2 = high). */
    LameMp3Encoder (int numChannels, int sampleRate, int kbps, int quality = 2);
    ~LameMp3Encoder();

    /** False when lame could not be set up with these settings. */
    bool isReady() const noexcept;

    /** Encodes n frames (right is ignored for mono) and writes what lame returns. */
    bool encode (const float* left, const float* right, int numFrames, juce::OutputStream& out);
    /** Writes the last frames lame still holds. */
    bool flush (juce::OutputStream& out);

private:
    struct LameHandle;
    std::unique_ptr<LameHandle> lame;
    juce::HeapBlock<unsigned char> block;
    size_t blockSize = 0;

    void ensureBlock (size_t bytes);

    JUCE_DECLARE_NON_COPYABLE (LameMp3Encoder)
};
} // namespace audio
