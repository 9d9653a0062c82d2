// Reversed-file cache: naming of cached copies and chunked writing of a reversed WAV.
#include "audio/QorReverseCache.h"
#include "sampler/WholeFileReads.h"

namespace
{
constexpr int kChunkSamples = 65536;
constexpr size_t kStreamBufferBytes = 32768;
constexpr int kBitsPerSample = 24;
constexpr juce::int64 kBareWavHeaderBytes = 44;

juce::File cacheFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("QOR_RevCache");
}

/** "path|size|mtime": changes whenever the source is edited, replaced or moved. */
juce::String identityOf (const juce::File& source)
{
    const auto path = source.getFullPathName();
    juce::int64 size = 0, modified = 0;

    if (path.isNotEmpty() && source.existsAsFile())
    {
        size = source.getSize();
        modified = source.getLastModificationTime().toMilliseconds();
    }
    return path + "|" + juce::String (size) + "|" + juce::String (modified);
}

juce::File workFileFor (const juce::File& destination)
{
    return destination.getSiblingFile (destination.getFileNameWithoutExtension() + "_part.wav");
}

std::unique_ptr<juce::AudioFormatWriter> openWriter (const juce::File& workFile, double sampleRate, int numChannels)
{
    auto stream = std::make_unique<juce::FileOutputStream> (workFile, kStreamBufferBytes);
    if (stream->failedToOpen())
        return {};

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, juce::AudioChannelSet::canonicalChannelSet (numChannels), kBitsPerSample, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}

/** Streams source[0, length) into writer in reverse order, one chunk read forwards from the end
    at a time, so memory stays bounded whatever the length. */
bool copyReversed (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, int numChannels, juce::int64 length)
{
    juce::AudioBuffer<float> chunk (numChannels, kChunkSamples);

    for (auto remaining = length; remaining >= 1;)
    {
        const auto count = (int) juce::jmin<juce::int64> (remaining, kChunkSamples);
        // Cleared first so that a source shorter than length reads as silence.
        chunk.clear();
        reader.read (&chunk, 0, count, remaining - count, true, true);
        chunk.reverse (0, count);

        if (! writer.writeFromAudioSampleBuffer (chunk, 0, count))
            return false;

        remaining -= count;
    }
    return true;
}
} // namespace

juce::File QorReverseCache::fileFor (const juce::File& source)
{
    auto folder = cacheFolder();
    folder.createDirectory();
    const auto key = juce::String::toHexString (identityOf (source).hashCode64());
    return folder.getChildFile ("rev_" + key + ".wav");
}

bool QorReverseCache::writeReversed (juce::AudioFormatManager& formatManager, const juce::File& source,
                                     const juce::File& destination, juce::int64 lengthInSamples)
{
    if (lengthInSamples <= 0 || ! wholefile::isRegularFile (source))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (source));
    if (reader == nullptr)
        return false;

    const auto numChannels = juce::jmax (1, (int) reader->numChannels);
    const auto workFile = workFileFor (destination);
    workFile.deleteFile();

    auto writer = openWriter (workFile, reader->sampleRate, numChannels);
    if (writer == nullptr)
    {
        workFile.deleteFile();
        return false;
    }

    if (! copyReversed (*reader, *writer, numChannels, lengthInSamples))
    {
        writer.reset();
        workFile.deleteFile();
        return false;
    }

    writer.reset(); // completes the WAV header
    destination.deleteFile();
    return workFile.moveFileTo (destination) && destination.existsAsFile();
}

juce::File QorReverseCache::reversedCopyOf (juce::AudioFormatManager& formatManager, const juce::File& source,
                                            juce::int64 lengthInSamples)
{
    const auto cached = fileFor (source);
    if (cached.existsAsFile() && cached.getSize() > kBareWavHeaderBytes)
        return cached;

    return writeReversed (formatManager, source, cached, lengthInSamples) ? cached : juce::File();
}
