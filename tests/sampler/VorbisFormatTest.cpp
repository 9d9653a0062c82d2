// Ogg Vorbis through FFmpeg's decoder: the same length, frames and formats as libvorbis (JUCE's
// own Ogg reader) for files from three encoders, random reads that match a straight decode from a
// file and from memory, and streams it refuses.
#include "SamplerTestUtil.h"
#include "audio/AudioFormats.h"
#include "audio/VorbisAudioFormat.h"
#include <gtest/gtest.h>

using namespace samplertest;

namespace
{
std::unique_ptr<juce::AudioFormatReader> libvorbis (const juce::File& f)
{
    return std::unique_ptr<juce::AudioFormatReader> (juce::OggVorbisAudioFormat().createReaderFor (f.createInputStream().release(), true));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // In the sampler's own blocks, so that block edges fall inside decoded packets.
    const int length = (int) reader.lengthInSamples;
    juce::AudioBuffer<float> all ((int) reader.numChannels, length);
    for (int start = 0; start < length; start += 32768)
        reader.read (&all, start, juce::jmin (32768, length - start), start, true, true);
    return all;
}

void expectSameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::int64 offset = 0)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto at = offset + i;
            const float expected = at < b.getNumSamples() ? b.getSample (ch, (int) at) : 0.0f;
            ASSERT_NEAR (a.getSample (ch, i), expected, 1e-4f) << "channel " << ch << " frame " << at;
        }
}

/** The source of an encoding by the ffmpeg or oggenc command. */
juce::File sourceWav (const TempFolder& t, double seconds, double rate, int channels)
{
    const auto wav = t.file ("src" + juce::String (seconds) + ".wav");
    writeSine (wav, 441.0, seconds, rate, channels, 661.5);
    return wav;
}

bool encodeWithOggenc (const juce::File& source, const juce::File& destination)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "oggenc", "-Q", "-q", "4", "-o", destination.getFullPathName(), source.getFullPathName() }))
        return false;
    p.waitForProcessToFinish (60000);
    return p.getExitCode() == 0 && destination.existsAsFile();
}
} // namespace

TEST (VorbisFiles, DecodeAsLibvorbisDoesForEveryEncoder)
{
    TempFolder t;
    // JUCE's writer (as the sampler tests and the catalog converter write), FFmpeg's libvorbis
    // encoder and oggenc; lengths that do not fill a packet, and a file that fits in one page,
    // where libvorbis cuts the end and not the start.
    struct Case { juce::String name; double seconds; double rate; int channels; };
    const Case cases[] = {
        { "juce-one-page.ogg", 0.0503, 48000.0, 1 }, { "juce-stereo.ogg", 1.2345, 44100.0, 2 },
        { "juce-long.ogg", 4.0001, 48000.0, 2 },     { "ffmpeg.ogg", 2.3456, 48000.0, 2 },
        { "ffmpeg-short.ogg", 0.021, 44100.0, 1 },   { "oggenc.ogg", 1.1111, 48000.0, 2 },
        { "oggenc-short.ogg", 0.0125, 48000.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = t.file (c.name);
        if (c.name.startsWith ("juce"))
            writeSine (file, 441.0, c.seconds, c.rate, c.channels, 661.5);
        else if (c.name.startsWith ("ffmpeg"))
            ASSERT_TRUE (encodeWithFfmpeg (sourceWav (t, c.seconds, c.rate, c.channels), file, "-c:a libvorbis -q:a 4"));
        else if (! encodeWithOggenc (sourceWav (t, c.seconds, c.rate, c.channels), file))
            GTEST_SKIP() << "oggenc (vorbis-tools) not installed";

        std::unique_ptr<juce::AudioFormatReader> ours (allFormats().createReaderFor (file));
        const auto reference = libvorbis (file);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (reference, nullptr);
        EXPECT_EQ (ours->getFormatName(), "Ogg Vorbis (FFmpeg)");
        ASSERT_EQ (ours->lengthInSamples, reference->lengthInSamples);
        EXPECT_EQ (ours->lengthInSamples, (juce::int64) std::lround (c.seconds * c.rate));
        EXPECT_EQ (ours->numChannels, reference->numChannels);
        EXPECT_EQ (ours->sampleRate, reference->sampleRate);
        expectSameAudio (readAll (*ours), readAll (*reference));
    }
}

TEST (VorbisFiles, RandomReadsMatchAStraightDecodeFromAFileAndFromMemory)
{
    TempFolder t;
    const auto file = t.file ("tone.ogg");
    writeSine (file, 441.0, 3.0, 48000.0, 2, 661.5);
    const auto whole = readAll (*libvorbis (file));
    const int length = whole.getNumSamples();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    std::unique_ptr<juce::AudioFormatReader> fromFile (allFormats().createReaderFor (file));
    std::unique_ptr<juce::AudioFormatReader> fromMemory (
        VorbisAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));

    for (auto* reader : { fromFile.get(), fromMemory.get() })
    {
        ASSERT_NE (reader, nullptr);
        SCOPED_TRACE (reader == fromFile.get() ? "file" : "memory");
        // On, back, far ahead, across the end, back to the top, and on from there.
        const juce::int64 starts[] = { 0, 1500, 100000, 5, 70001, 73001, length - 700, 1024, 0, 1500, length - 10 };
        for (const auto start : starts)
        {
            SCOPED_TRACE (start);
            juce::AudioBuffer<float> part (2, 1500);
            reader->read (&part, 0, 1500, start, true, true);
            expectSameAudio (part, whole, start);
        }
    }
}

TEST (VorbisFiles, FilesItDoesNotTakeGoToTheOtherFormats)
{
    TempFolder t;
    // Not audio at all: no reader, and no crash.
    EXPECT_EQ (std::unique_ptr<juce::AudioFormatReader> (allFormats().createReaderFor (t.write ("bogus.ogg", "not an ogg stream"))), nullptr);

    // Opus in an Ogg container is not Vorbis: refused, with the stream left where it was for the
    // formats after it.
    const auto opus = t.file ("voice.ogg");
    if (! encodeWithFfmpeg (sourceWav (t, 1.0, 48000.0, 1), opus, "-c:a libopus -b:a 64k"))
        GTEST_SKIP() << "ffmpeg cannot encode Opus here";
    auto stream = opus.createInputStream();
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (VorbisAudioFormat().createReaderFor (stream.get(), false), nullptr);
    EXPECT_EQ (stream->getPosition(), 0);
}
