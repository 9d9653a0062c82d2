// Creation of FFmpeg-backed readers.
#include "audio/FFmpegAudioFormat.h"
#include "audio/FFmpegAudioReader.h"

FFmpegAudioFormat::FFmpegAudioFormat()
    : juce::AudioFormat ("FFmpeg audio", juce::StringArray { ".m4a", ".mp4", ".aac", ".mp3", ".opus", ".caf" })
{
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    // The reader takes the stream; it is judged by whether FFmpeg opened it.
    auto reader = std::make_unique<FFmpegAudioReader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    // A caller keeping the stream gets it detached first, so destroying the failed reader does not
    // delete it.
    if (! deleteStreamIfOpeningFails)
        reader->releaseInputStream();
    return nullptr;
}
