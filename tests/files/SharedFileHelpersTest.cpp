// The shared file helpers: a failed atomic write leaves the old file and no debris, a good one
// replaces it whole; frame counts come from the data chunk of WAV and AIFF files.
#include "audio/AtomicFileWriter.h"
#include "audio/WavFacts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each test gets its own empty temporary directory, which the destructor deletes with everything
// in it. The child name is picked so that it does not exist yet.
struct Folder
{
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorin-files", "", false);
};

juce::File writeAudio (juce::AudioFormat& format, const juce::File& file, int channels, int frames, int bits)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    buffer.clear();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int) channels, bits, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// Passes on the stream's own result, so a lambda that returns this reports whether the bytes were
// written.
bool writeText (juce::OutputStream& out, const char* text) { return out.write (text, std::strlen (text)); }
} // namespace

TEST (AtomicFileWriter, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    Folder temp;
    const auto target = temp.folder.getChildFile ("out.mid");
    target.replaceWithText ("old content that is rather long");

    // The callback writes part of the new text and then reports failure. The target must still
    // hold its old text.
    EXPECT_FALSE (audio::writeFileAtomically (target, [] (juce::OutputStream& out) {
        writeText (out, "half");
        return false;
    }));
    EXPECT_EQ (target.loadFileAsString(), "old content that is rather long");
    // Only out.mid may remain in the folder. A leftover temporary file would make this count 2.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file is left behind";

    EXPECT_TRUE (audio::writeFileAtomically (target, [] (juce::OutputStream& out) { return writeText (out, "new"); }));
    // The new text is shorter than the old one. An append, or an overwrite in place, would leave
    // old bytes after "new".
    EXPECT_EQ (target.loadFileAsString(), "new") << "replaced whole, not appended";
    // Neither a nor a/b exists yet, so the write succeeds only if the parent folders are made
    // first.
    EXPECT_TRUE (audio::writeFileAtomically (temp.folder.getChildFile ("a/b/c.txt"),
                                             [] (juce::OutputStream& out) { return writeText (out, "x"); }))
        << "missing folders are created";
}

TEST (WavFacts, FrameCountsComeFromTheDataChunk)
{
    Folder temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        int channels, frames, bits;
    };
    // WAV is covered at 16, 24 and 32 bits with 2, 1 and 6 channels, and AIFF once.
    for (const auto& c : { Case { &wav, "a.wav", 2, 48000, 16 }, Case { &wav, "b.wav", 1, 1234, 24 },
                           Case { &wav, "c.wav", 6, 777, 32 }, Case { &aiff, "d.aif", 2, 999, 16 } })
    {
        const auto file = writeAudio (*c.format, temp.folder.getChildFile (c.name), c.channels, c.frames, c.bits);
        EXPECT_EQ (audio::storedFrameCount (file).value_or (-1), c.frames) << c.name;

        // Cut half a frame and ten frames from the end: only whole frames that are present count.
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // For example, 2 channels at 16 bits give 4 bytes per frame, so 10 × 4 + 2 = 42 bytes are
        // cut. The 48000 frames then become 47989, because the half frame no longer counts. For 1
        // channel at 24 bits, 10 × 3 + 1 = 31 bytes are cut and 1234 frames become 1223.
        const int frameBytes = c.channels * c.bits / 8;
        bytes.setSize (bytes.getSize() - (size_t) (10 * frameBytes + frameBytes / 2));
        file.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (audio::storedFrameCount (file).value_or (-1), c.frames - 11) << c.name << " truncated";
    }

    // A text that merely starts with "RIFF", and a path that does not exist, must both give no
    // count at all.
    const auto text = temp.folder.getChildFile ("notes.txt");
    text.replaceWithText ("RIFF but not really");
    EXPECT_FALSE (audio::storedFrameCount (text).has_value());
    EXPECT_FALSE (audio::storedFrameCount (temp.folder.getChildFile ("missing.wav")).has_value());
}
