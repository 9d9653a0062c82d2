// Master recording on the fake device and the MP3 conversion: the click stays out of the
// recording, JUCE-written WAV files convert with their true length, truncated files are adjusted
// to what they hold, ffprobe reads the result, and paths are decoded exactly once.
#include "LiveFixtures.h"
#include "audio/PagePaths.h"
#include "audio/WavFacts.h"

#include <gtest/gtest.h>

using namespace livetest;

namespace
{
// Each channel gets its own 0.3-amplitude sine at 440 Hz plus 110 Hz per channel index (channel 1
// at 550 Hz), written as 16-bit.
juce::File writeWav (const juce::File& file, int numChannels, int frames, double rate = 48000.0)
{
    juce::AudioBuffer<float> buffer (numChannels, frames);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (440.0 + 110.0 * ch) * i / rate));

    // Removed first because the output stream appends to an existing file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) numChannels, 16, {}, 0));
    // The writer is destroyed at return, which closes the file before the caller reads or converts
    // it.
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

/** codec, channels and bit rate as ffprobe reports the first stream. */
juce::var probe (const juce::File& file)
{
    // If ffprobe cannot start, an empty var is returned and the field checks that follow fail.
    juce::ChildProcess ffprobe;
    if (! ffprobe.start (juce::StringArray { "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels,bit_rate",
                                             "-of", "json", file.getFullPathName() }))
        return {};
    const auto output = ffprobe.readAllProcessOutput();
    // Only the first entry of the JSON "streams" array is kept.
    return juce::JSON::parse (output)["streams"][0];
}

/** Frames per channel ffmpeg decodes from the file: the source's frames plus the encoder's delay,
    its padding to whole frames of 1152 and its tag frame. */
juce::int64 decodedFrames (const juce::File& file)
{
    juce::ChildProcess ffmpeg;
    // Decodes to raw 16-bit mono on stdout, so each frame is two bytes whatever the source's
    // channel count.
    if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-f", "s16le", "-ac", "1", "-" },
                        juce::ChildProcess::wantStdOut))
        return -1;
    juce::int64 bytes = 0;
    std::vector<char> buffer (65536);
    // Reads until readProcessOutput returns zero or less, adding up the byte count.
    for (int n; (n = ffmpeg.readProcessOutput (buffer.data(), (int) buffer.size())) > 0;)
        bytes += n;
    ffmpeg.waitForProcessToFinish (20000);
    // Two bytes per mono frame: 96000 bytes are 48000 frames.
    return bytes / 2;
}

// Reads the whole file and returns its largest absolute sample over all channels, or -1 when no
// reader opens it.
float peakOf (const juce::File& wavFile)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wavFile));
    if (reader == nullptr)
        return -1.0f;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

struct MasterRecording : ::testing::Test
{
    TempFolder temp;
    // 48 kHz with 256-sample blocks and no inputs.
    LiveRig rig { 48000.0, 256 };
    // Members initialise in declaration order, so rig exists before this reference to its engine
    // is taken.
    StudioEngine& engine = *rig.engine;

    // The default 192 kbps is what the tests later expect ffprobe to report as 192000.
    juce::String convert (const juce::File& in, const juce::File& out, int kbps = 192)
    {
        return engine.encodeWavToMp3 (in.getFullPathName(), out.getFullPathName(), kbps);
    }
};
} // namespace

TEST_F (MasterRecording, TheClickIsHeardLiveButNotRecorded)
{
    // The recording is expected in this root, as QOR_Master_Record.wav.
    engine.setRootPath (temp.folder.getFullPathName());
    rig.start();
    engine.setMetronomeEnabled (true);
    engine.setMetronomeGain (1.0f);
    engine.playAllChannels();

    engine.startRecording();
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("🔴 GRAVAÇÃO INICIADA: A captar Master Out (FIFO Lock-Free)..."));
    // One second at 48 kHz; at 256-sample blocks this runs 188 blocks, 48128 samples.
    const auto live = rig.render (48000);
    float livePeak = 0.0f;
    for (const float x : live)
        livePeak = std::max (livePeak, std::abs (x));
    const auto address = engine.stopRecording();
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("⏹️ GRAVAÇÃO PARADA. Ficheiro guardado com sucesso."));

    const auto file = temp.folder.getChildFile ("QOR_Master_Record.wav");
    EXPECT_EQ (address, "file://" + file.getFullPathName());
    EXPECT_GT (livePeak, 0.1f) << "the click sounds live";
    ASSERT_TRUE (file.existsAsFile());
    // Allows the file to hold somewhat fewer frames than the 48128 rendered; an empty frame count
    // counts as 0 and fails.
    EXPECT_GE (audio::storedFrameCount (file).value_or (0), 40000);
    // Near-zero peak: the recorded master holds no click, though the live output peaked above 0.1.
    EXPECT_LT (peakOf (file), 1.0e-6f);
}

TEST_F (MasterRecording, StoppingWithoutARecordingReturnsNothing)
{
    // With no recording started, stopping returns an empty string yet logs the same message as a
    // successful stop.
    EXPECT_TRUE (engine.stopRecording().isEmpty());
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("⏹️ GRAVAÇÃO PARADA. Ficheiro guardado com sucesso."));
}

TEST_F (MasterRecording, AJuceWrittenWavConvertsWithItsFullLength)
{
    // Source channel count and the channel count expected in the MP3: four channels come out as
    // two.
    struct Case
    {
        int channels;
        int mp3Channels;
    };
    for (const auto& c : { Case { 2, 2 }, Case { 1, 1 }, Case { 4, 2 } })
    {
        const auto wav = writeWav (temp.folder.getChildFile ("take" + juce::String (c.channels) + ".wav"), c.channels, 48000);
        const auto mp3 = temp.folder.getChildFile ("out" + juce::String (c.channels) + ".mp3");
        EXPECT_EQ (convert (wav, mp3), "file://" + mp3.getFullPathName());

        EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("✅ MP3 nativo (StudioEngine): ") + mp3.getFileName());
        const auto frames = decodedFrames (mp3);
        EXPECT_GE (frames, 48000);
        // The upper bound, 48000 + 3456, leaves room only for the encoder delay, padding to
        // 1152-frame units and the tag frame.
        EXPECT_LT (frames, 48000 + 3 * 1152) << "one second, and no more than the encoder adds";

        const auto stream = probe (mp3);
        EXPECT_EQ (stream["codec_name"].toString(), "mp3");
        EXPECT_EQ (stream["bit_rate"].toString(), "192000");
        EXPECT_EQ ((int) stream["channels"], c.mp3Channels);
    }
}

TEST_F (MasterRecording, ATruncatedWavIsConvertedWithTheFramesItHolds)
{
    const auto wav = writeWav (temp.folder.getChildFile ("cut.wav"), 2, 48000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    // 4000 bytes are 1000 frames of two 16-bit channels, so the header still claims 48000 frames
    // while the data holds 47000.
    bytes.setSize (bytes.getSize() - 4000); // 1000 stereo 16-bit frames
    ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto mp3 = temp.folder.getChildFile ("cut.mp3");
    EXPECT_FALSE (convert (wav, mp3).isEmpty());

    // As long as a WAV that truly holds 47000 frames, shorter than one of 48000.
    const auto holds = temp.folder.getChildFile ("holds.mp3");
    const auto claims = temp.folder.getChildFile ("claims.mp3");
    // Reference files of 47000 and 48000 real frames; comparing decoded lengths avoids relying on
    // the exact encoder padding.
    ASSERT_FALSE (convert (writeWav (temp.folder.getChildFile ("holds.wav"), 2, 47000), holds).isEmpty());
    ASSERT_FALSE (convert (writeWav (temp.folder.getChildFile ("claims.wav"), 2, 48000), claims).isEmpty());
    EXPECT_EQ (decodedFrames (mp3), decodedFrames (holds));
    EXPECT_LT (decodedFrames (mp3), decodedFrames (claims));
}

TEST_F (MasterRecording, AMissingSourceOrTheSameFileAsTargetIsRefused)
{
    const auto missing = temp.folder.getChildFile ("nothing.wav");
    const auto mp3 = temp.folder.getChildFile ("nothing.mp3");
    // A missing source yields an empty result, a log naming the path, and no output file.
    EXPECT_TRUE (convert (missing, mp3).isEmpty());
    EXPECT_EQ (engine.getEngineLogText(), juce::String::fromUTF8 ("MP3 ERRO: WAV de origem inexistente: ") + missing.getFullPathName());
    EXPECT_FALSE (mp3.exists());

    const auto wav = writeWav (temp.folder.getChildFile ("self.wav"), 2, 4800);
    const auto size = wav.getSize();
    // Converting a file onto itself is refused, and the unchanged size shows the source was not
    // overwritten.
    EXPECT_TRUE (convert (wav, wav).isEmpty());
    EXPECT_EQ (wav.getSize(), size) << "the source survives";
}

TEST_F (MasterRecording, APathTheGatewayDecodedIsNotDecodedAgain)
{
    // The page asked for "a%2520b": the gateway already made it "a%20b", the file's real name.
    EXPECT_EQ (audio::cleanPagePath ("file:///tmp/a%2520b.wav"), "/tmp/a%20b.wav");
    // The scheme is matched in any case, doubled slashes collapse, and %20 is decoded once to a
    // space.
    EXPECT_EQ (audio::cleanPagePath ("FILE:///tmp//x%20y//z.wav"), "/tmp/x y/z.wav");

    // The file's real name contains "%20", so decoding the path a second time would name a
    // different file.
    const auto wav = writeWav (temp.folder.getChildFile ("a%20b.wav"), 2, 4800);
    const auto mp3 = temp.folder.getChildFile ("c%20d.mp3");
    EXPECT_EQ (convert (wav, mp3), "file://" + mp3.getFullPathName()) << engine.getEngineLogText();
    EXPECT_TRUE (mp3.existsAsFile());
}

TEST_F (MasterRecording, EachStepReplacesTheLogWithItsOwnMessage)
{
    const auto wav = writeWav (temp.folder.getChildFile ("good.wav"), 2, 4800);
    const auto notAudio = temp.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not a sound file"));
    // A file where the output's folder should be: the output cannot be opened.
    const auto blocker = temp.folder.getChildFile ("blocker");
    // A regular file used as the output's parent folder, so the MP3 cannot be created there.
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    struct Case
    {
        const char* label;
        juce::File in, out;
        juce::String log;
        bool converted;
    };
    const auto good = temp.folder.getChildFile ("good.mp3");
    const Case cases[] = {
        { "a good conversion", wav, good, juce::String::fromUTF8 ("✅ MP3 nativo (StudioEngine): good.mp3"), true },
        { "a source that is not audio", notAudio, temp.folder.getChildFile ("n.mp3"),
          juce::String::fromUTF8 ("MP3 ERRO: não abriu o WAV."), false },
        { "an output that cannot be opened", wav, blocker.getChildFile ("out.mp3"),
          juce::String::fromUTF8 ("MP3 ERRO: não abriu o MP3."), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The log is reset before each case, so a match shows the step replaced it rather than
        // leaving an earlier message.
        engine.setEngineLog ("before");
        const auto result = convert (c.in, c.out);
        EXPECT_EQ (engine.getEngineLogText(), c.log);
        EXPECT_EQ (result.isNotEmpty(), c.converted);
        // Failed conversions leave no output file behind.
        EXPECT_EQ (c.out.existsAsFile(), c.converted);
    }
    EXPECT_TRUE (blocker.existsAsFile()) << "the file in the way is left alone";
}
