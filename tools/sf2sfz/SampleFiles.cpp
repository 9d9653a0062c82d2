// Sample extraction from the sdta chunk and the temporary-file-then-rename writes.
#include "SampleFiles.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace sf2sfz
{
namespace
{
// "0007_Piano.flac" becomes ".0007_Piano.flac.part" in the same folder, so commit only renames
// within one directory. convert deletes these names at start-up.
juce::File partFileFor (const juce::File& destination)
{
    // The loader never looks for hidden ".part" names, so a half-written file is never played.
    return destination.getSiblingFile ("." + destination.getFileName() + ".part");
}

// When the move fails, the temporary file is deleted so no ".part" remains, and the error names
// both paths.
juce::String commit (const juce::File& part, const juce::File& destination)
{
    if (! part.moveFileTo (destination))
    {
        part.deleteFile();
        return "cannot move " + part.getFullPathName() + " to " + destination.getFullPathName();
    }
    return {};
}

// Writes mono 16-bit FLAC at the sample's own rate and returns false on any failure.
bool writeFlac (const juce::File& file, const std::int16_t* points, int count, double sampleRate)
{
    // juce::FileOutputStream appends to an existing file, so a leftover is removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::FlacAudioFormat().createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // Ownership passes only after the writer exists. If createWriterFor returns null, the
    // unique_ptr still deletes the stream.
    stream.release(); // owned by the writer

    std::vector<int> block ((size_t) count);
    // The writer takes left-justified 32-bit integers.
    for (int i = 0; i < count; ++i)
        block[(size_t) i] = (int) points[i] * 65536;
    // The channel list ends with a null pointer.
    const int* channels[] = { block.data(), nullptr };
    return writer->write (channels, count);
}
} // namespace

// Index 7 named "Grand Piano" gives "0007_Grand_Piano.flac". Any character that is not an ASCII
// letter or digit becomes "_". The index prefix keeps two samples whose cleaned names match in
// separate files.
juce::String sampleFileName (const sf2::SoundFont& font, int index)
{
    const auto& sample = font.samples[(size_t) index];
    juce::String safe;
    for (auto c : sample.name)
        safe << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : "_");
    return juce::String (index).paddedLeft ('0', 4) + "_" + safe + (sample.isOggVorbis() ? ".ogg" : ".flac");
}

juce::String writeSample (const sf2::SoundFont& font, int index, const juce::File& destination)
{
    const auto& sample = font.samples[(size_t) index];
    // Points into the smpl chunk inside the in-memory SoundFont file.
    const auto* chunk = static_cast<const char*> (font.file.getData()) + font.sampleDataOffset;
    const auto part = partFileFor (destination);
    part.deleteFile();

    bool written = false;
    if (sample.isOggVorbis())
    {
        // For Ogg samples, start and end are byte offsets, so the stream is copied unchanged.
        written = part.replaceWithData (chunk + sample.start, sample.end - sample.start);
    }
    else
    {
        // A zero rate is refused before anything is written.
        if (sample.sampleRate == 0)
            return "sample '" + sample.name + "' has no sample rate";
        // PCM start and end count 16-bit points, so the byte offset is 2 * start. Each point is
        // built little-endian: bytes 0x34, 0x12 give 0x1234.
        std::vector<std::int16_t> points (sample.end - sample.start);
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (chunk) + 2 * (size_t) sample.start;
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = (std::int16_t) (bytes[2 * i] | (bytes[2 * i + 1] << 8));
        written = writeFlac (part, points.data(), (int) points.size(), (double) sample.sampleRate);
    }
    // Any partial temporary file is removed, so only a finished file ever reaches the final name.
    if (! written)
    {
        part.deleteFile();
        return "cannot write " + part.getFullPathName();
    }
    return commit (part, destination);
}

juce::String writeTextAtomically (const juce::File& destination, const juce::String& text)
{
    const auto part = partFileFor (destination);
    // Written without a byte-order mark and with "\n" line endings, then moved into place by
    // commit.
    if (! part.replaceWithText (text, false, false, "\n"))
    {
        part.deleteFile();
        return "cannot write " + part.getFullPathName();
    }
    return commit (part, destination);
}
} // namespace sf2sfz
