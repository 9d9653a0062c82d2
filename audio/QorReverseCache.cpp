// Reversed-file cache: naming of cached copies and chunked writing of a reversed WAV.
#include "audio/QorReverseCache.h"
#include "sampler/WholeFileReads.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <unistd.h>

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

/** A work name no other writer uses, in this process or another one, so that two copies of one
    source never write into or remove each other's half-written file. */
juce::File workFileFor (const juce::File& destination)
{
    static std::atomic<juce::uint32> serial { 0 };
    return destination.getSiblingFile (destination.getFileNameWithoutExtension() + "_" + juce::String ((int) ::getpid())
                                       + "_" + juce::String (++serial) + "_part.wav");
}

/** Cache files being checked or written in this process. Both engines ask for copies from their
    own worker threads; one source's copy is made once, and the other asker then finds it. */
class BusyCacheFiles
{
public:
    void acquire (const juce::String& path)
    {
        std::unique_lock<std::mutex> lock (mutex);
        released.wait (lock, [&] { return busy.count (path) == 0; });
        busy.insert (path);
    }

    void release (const juce::String& path)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            busy.erase (path);
        }
        released.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    std::set<juce::String> busy;
};

BusyCacheFiles& busyCacheFiles()
{
    static BusyCacheFiles files;
    return files;
}

class ScopedCacheFileClaim
{
public:
    explicit ScopedCacheFileClaim (const juce::File& file) : path (file.getFullPathName()) { busyCacheFiles().acquire (path); }
    ~ScopedCacheFileClaim() { busyCacheFiles().release (path); }

private:
    const juce::String path;
    JUCE_DECLARE_NON_COPYABLE (ScopedCacheFileClaim)
};

/** A cached copy counts only when it reads as audio of the length asked for: anything else (a bare
    header, a copy cut short by a crash or an older writer) is made again. */
bool holdsCompleteCopy (juce::AudioFormatManager& formatManager, const juce::File& cached, juce::int64 lengthInSamples)
{
    if (! cached.existsAsFile() || cached.getSize() <= kBareWavHeaderBytes)
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (cached));
    return reader != nullptr && reader->lengthInSamples == lengthInSamples;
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
    // One rename replaces the destination: a reader never finds it missing or half written, and
    // readers of an earlier copy keep reading that one.
    if (std::rename (workFile.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
    {
        workFile.deleteFile();
        return false;
    }
    return destination.existsAsFile();
}

juce::File QorReverseCache::reversedCopyOf (juce::AudioFormatManager& formatManager, const juce::File& source,
                                            juce::int64 lengthInSamples)
{
    const auto cached = fileFor (source);
    const ScopedCacheFileClaim claim (cached);
    if (holdsCompleteCopy (formatManager, cached, lengthInSamples))
        return cached;

    return writeReversed (formatManager, source, cached, lengthInSamples) ? cached : juce::File();
}
