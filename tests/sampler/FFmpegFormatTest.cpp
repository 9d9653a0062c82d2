// The FFmpeg-backed format: exact lengths, sample-accurate random reads, instruments made of
// compressed files, and the demo piano.
#include "SamplerTestUtil.h"
#include "audio/AudioFormats.h"
#include "sampler/SFZLoader.h"
#include "support/SignalAnalysis.h"
#include <gtest/gtest.h>

using namespace samplertest;

namespace
{
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
{
    return std::unique_ptr<juce::AudioFormatReader> (allFormats().createReaderFor (f));
}

struct Encoded
{
    const char* name;
    const char* args;
    double sampleRate;
    double seconds;
};

class CompressedFiles : public ::testing::TestWithParam<Encoded>
{
};
} // namespace

TEST_P (CompressedFiles, LengthIsExactAndRandomReadsMatchAStraightDecode)
{
    const auto& c = GetParam();
    TempFolder t;
    writeSine (t.file ("src.wav"), 441.0, c.seconds, c.sampleRate, 2, 882.0);
    const auto encoded = t.file (c.name);
    ASSERT_TRUE (encodeWithFfmpeg (t.file ("src.wav"), encoded, c.args));

    auto reader = open (encoded);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "FFmpeg audio");
    EXPECT_EQ (reader->sampleRate, c.sampleRate);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::llround (c.seconds * c.sampleRate));

    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> whole (2, length);
    reader->read (&whole, 0, length, 0, true, true);
    EXPECT_NEAR (testsupport::dominantFrequencyHz (whole.getReadPointer (0) + 4096, 32768, c.sampleRate), 441.0, 1.0);
    EXPECT_NEAR (testsupport::dominantFrequencyHz (whole.getReadPointer (1) + 4096, 32768, c.sampleRate), 882.0, 1.0);
    // Tail padding is trimmed: the last frames still carry the tone, not codec silence.
    EXPECT_GT (testsupport::rms (whole.getReadPointer (0) + length - 512, 512), 0.2);

    // Jumps backwards, forwards, far ahead and across the end, on the same reader. The encodes have
    // noise substitution off (its random generator would make any decoder that starts mid-file
    // differ); a frame out of place would differ by about 1e-2.
    const juce::int64 starts[] = { 100000, 5, 70001, 70001 + 3000, length - 700, 1024, 40000, 0, length - 10 };
    for (const auto start : starts)
    {
        SCOPED_TRACE (start);
        juce::AudioBuffer<float> part (2, 1500);
        reader->read (&part, 0, 1500, start, true, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1500; ++i)
            {
                const float expected = start + i < length ? whole.getSample (ch, (int) start + i) : 0.0f;
                ASSERT_NEAR (part.getSample (ch, i), expected, 1e-4f) << "frame " << start + i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (Sampler, CompressedFiles,
                          ::testing::Values (Encoded { "tone.m4a", "-c:a aac -aac_pns 0 -b:a 128k", 48000.0, 3.0 },
                                             Encoded { "tone44.m4a", "-c:a aac -aac_pns 0 -b:a 96k", 44100.0, 2.5 },
                                             Encoded { "tone.mp3", "-c:a libmp3lame -b:a 192k", 44100.0, 2.0 }),
                          [] (const auto& info) { return juce::String (info.param.name).replaceCharacter ('.', '_').toStdString(); });

TEST (CompressedFiles, UnreadableDataIsRefused)
{
    TempFolder t;
    const auto bogus = t.write ("bogus.m4a", "this is not audio");
    EXPECT_EQ (open (bogus), nullptr);
}

TEST (SamplerInstruments, AnInstrumentOfM4aSamplesLoadsAndPlaysInTune)
{
    TempFolder t;
    writeSine (t.file ("src.wav"), 440.0, 3.0, 48000.0, 1);
    ASSERT_TRUE (encodeWithFfmpeg (t.file ("src.wav"), t.file ("samples/a4.m4a"), "-c:a aac -b:a 128k"));
    t.file ("src.wav").deleteFile();

    auto r = SFZLoader::load (t.write ("inst.sfz", "<region> sample=samples/a4.m4a pitch_keycenter=69 lokey=60 hikey=80\n"),
                              {}, allFormats());
    ASSERT_EQ (r.sounds.size(), 1) << r.message;
    EXPECT_EQ (r.sounds[0]->data->numSamples, 144000);
    EXPECT_EQ (r.sounds[0]->data->numChannels, 1);

    auto synth = makeSynth();
    synth->addSound (r.sounds[0].get());
    synth->noteOn (1, 76, 1.0f);
    const auto out = render (*synth, 30000);
    EXPECT_NEAR (testsupport::dominantFrequencyHz (out.getReadPointer (0) + 4800, 16384, 48000.0),
                 440.0 * std::pow (2.0, 7.0 / 12.0), 1.5);
}

TEST (SamplerInstruments, TheDemoPianoLoadsEveryRegion)
{
    const juce::File assets (HALVORIN_ASSETS_FALLBACK);
    const auto sfz = assets.getChildFile ("QOR_Instruments_M4A/001_piano.sfz");
    ASSERT_TRUE (sfz.existsAsFile());
    if (! assets.getChildFile ("QOR_Instruments_M4A/Piano/C4v8.ogg").existsAsFile())
        GTEST_SKIP() << "piano samples not installed (scripts/install-piano)";

    const auto r = SFZLoader::load (sfz, assets.getChildFile ("QOR_Instruments_M4A"), allFormats());
    ASSERT_EQ (r.sounds.size(), 120) << r.message;
    EXPECT_TRUE (r.message.startsWith (juce::String::fromUTF8 ("✅ SUCESSO: 120 regiões, 120 ficheiros, "))) << r.message;

    // Every piano key answers in every velocity layer exactly once.
    for (int note = 21; note <= 108; ++note)
        for (const int v : { 1, 50, 90, 127 })
        {
            int answering = 0;
            for (auto* s : r.sounds)
                answering += s->keys[note] && s->loVel <= v && v <= s->hiVel ? 1 : 0;
            EXPECT_EQ (answering, 1) << "note " << note << " velocity " << v;
        }

    // The loud layers of a piano can have a stronger second harmonic than fundamental, so the
    // strongest partial is checked to be a harmonic of the note: A4 itself and A#4 shifted up
    // from the A4 sample.
    auto synth = makeSynth();
    for (auto* s : r.sounds)
        synth->addSound (s);
    for (const int note : { 69, 70 })
    {
        synth->allNotesOff (0, false);
        synth->noteOn (1, note, 0.8f);
        const auto out = render (*synth, 48000);
        const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        const double ratio = testsupport::dominantFrequencyHz (out.getReadPointer (0) + 2400, 32768, 48000.0) / f0;
        EXPECT_GE (std::round (ratio), 1.0) << note;
        EXPECT_NEAR (ratio, std::round (ratio), 0.01) << note;
    }
}
