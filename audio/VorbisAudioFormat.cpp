// Creation of Vorbis readers.
#include "audio/VorbisAudioFormat.h"
#include "audio/VorbisAudioReader.h"

VorbisAudioFormat::VorbisAudioFormat()
    : juce::AudioFormat ("Ogg Vorbis (FFmpeg)", juce::StringArray { ".ogg", ".oga" })
{
}

juce::AudioFormatReader* VorbisAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                            bool deleteStreamIfOpeningFails)
{
    // Remembers where the stream stood: opening reads the Ogg headers and scans the file's tail
    // for the last granule, so a failed open has to rewind it.
    const auto start = sourceStream != nullptr ? sourceStream->getPosition() : 0;
    auto reader = std::make_unique<VorbisAudioReader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    // The next format tries the same stream from where it was.
    reader->releaseInputStream();
    if (sourceStream != nullptr)
        sourceStream->setPosition (start);
    // The stream is deleted only when the caller asked for that; otherwise it goes back to the
    // caller unharmed.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
