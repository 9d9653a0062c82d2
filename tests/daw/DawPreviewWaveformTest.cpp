// Waveform reports: the visible part of a trimmed clip with its gain and fades, the clip's whole
// file, a clip still loading, and the peaks of files of any length.
#include "DawTimelineRig.h"

#include <gtest/gtest.h>

namespace
{
constexpr int rate = 48000;

// Parses a JSON array into doubles; anything that is not an array, including text that fails to
// parse, gives an empty vector, so a "[]" report and a broken one both compare as no values.
std::vector<double> numbers (const juce::String& json)
{
    std::vector<double> values;
    const auto parsed = juce::JSON::parse (json);
    if (const auto* array = parsed.getArray())
        for (const auto& v : *array)
            values.push_back ((double) v);
    return values;
}

// The expected fade curve, 3x² − 2x³ after clamping x to 0..1: for example 0.5 gives 0.5, while 0
// and anything below it give 0.
float smoothStep (double x)
{
    x = std::clamp (x, 0.0, 1.0);
    return (float) (x * x * (3.0 - 2.0 * x));
}

// The engine runs without a device here: the waveform reports are read straight from it, with one
// audio track in `slot`.
struct WaveformFixture : ::testing::Test
{
    dawtest::TempFolder temp;
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    int slot = -1;

    void SetUp() override
    {
        engine->setRootPath (temp.folder.getFullPathName());
        slot = engine->addTrackOfType ("audio", DawTrack::audioTrack);
    }

    /** A 4-second file whose level rises from 0.05 to 0.95, so each of its 100 peaks differs. */
    juce::File writeRisingFile()
    {
        // 192000 samples whose sign alternates, so each peak is the magnitude alone, and it grows
        // with the index.
        std::vector<float> samples (4 * rate);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (0.05f + 0.9f * (float) i / (float) samples.size());
        auto file = temp.folder.getChildFile ("rising.wav");
        dawtest::writeFloatWav (file, samples);
        return file;
    }

    int addClip (const juce::File& file)
    {
        // The clip is decoded after this call returns, so the reports are only checked once the
        // log names the clip as ready; the id is returned even if the wait times out.
        const int id = engine->addAudioClipFromFile (slot, file.getFullPathName(), 0.0);
        const auto ready = dawtest::utf8 ("✅ Clip de áudio pronto: ") + file.getFileName();
        EXPECT_TRUE (dawtest::waitFor ([&] { return engine->getLastLoadLog() == ready; }));
        return id;
    }
};

TEST_F (WaveformFixture, TrimmedClipShowsItsVisiblePeaksWithGainAndFades)
{
    const int id = addClip (writeRisingFile());
    const auto full = numbers (engine->getClipWaveformFullJson (slot, id));
    ASSERT_EQ (full.size(), 100u);
    // The checks below treat this as a clip at 0 that shows seconds 1 to 3 of the file, which is 2
    // seconds.
    ASSERT_TRUE (engine->trimClip (slot, id, 0.0, 1.0, 2.0));

    struct Case
    {
        float gain;
        double fadeIn, fadeOut;
    };
    for (const auto& c : { Case { 0.5f, 0.0, 0.0 }, Case { 1.5f, 0.0, 0.0 }, Case { 1.0f, 0.5, 0.25 } })
    {
        SCOPED_TRACE (testing::Message() << c.gain << " " << c.fadeIn << " " << c.fadeOut);
        ASSERT_TRUE (engine->setClipGain (slot, id, c.gain));
        ASSERT_TRUE (engine->setClipFades (slot, id, c.fadeIn, c.fadeOut));
        const auto visible = numbers (engine->getClipWaveformJson (slot, id));
        // Seconds 1..3 of a 4-second file: peaks 25 to 74.
        ASSERT_EQ (visible.size(), 50u);
        for (size_t k = 0; k < visible.size(); ++k)
        {
            // Time in seconds within the 2 visible seconds, 50 peaks per 2 s: k = 10 is 0.4 s,
            // which under a 0.5 s fade-in gives smoothStep (0.8) = 0.896.
            const double at = 2.0 * (double) k / 50.0;
            float fade = 1.0f;
            if (c.fadeIn > 0.0 && at < c.fadeIn)
                fade = smoothStep (at / c.fadeIn);
            // The fade-out covers the last fadeOut seconds; where both fades overlap, the smaller
            // of the two applies.
            if (c.fadeOut > 0.0 && at > 2.0 - c.fadeOut)
                fade = std::min (fade, smoothStep ((2.0 - at) / c.fadeOut));
            // Visible peak k is file peak k + 25, because 1 s of a 4-second, 100-peak file skips
            // 25 peaks.
            EXPECT_NEAR (visible[k], full[k + 25] * c.gain * fade, 0.0011) << k;
        }
    }
    // The whole-file report applies nothing.
    EXPECT_EQ (numbers (engine->getClipWaveformFullJson (slot, id)), full);
}

TEST_F (WaveformFixture, NoClipOrAClipStillLoadingGivesAnEmptyArray)
{
    // The clip id exists as soon as the call returns, but its audio is not decoded yet, so both
    // reports are empty.
    const int id = engine->addAudioClipFromFile (slot, writeRisingFile().getFullPathName(), 0.0);
    // The placeholder is there at once; its file is decoded later.
    EXPECT_EQ (engine->getClipWaveformJson (slot, id), "[]");
    EXPECT_EQ (engine->getClipWaveformFullJson (slot, id), "[]");
    // An unknown clip, a slot of -1 and slot 32 are all answered with an empty array rather than
    // an error.
    EXPECT_EQ (engine->getClipWaveformJson (slot, id + 1), "[]");
    EXPECT_EQ (engine->getClipWaveformJson (-1, id), "[]");
    EXPECT_EQ (engine->getClipWaveformFullJson (32, id), "[]");
    const int midi = engine->addTrackOfType ("midi", DawTrack::midiTrack);
    const int midiClip = engine->addMidiClipFromJson (midi, R"({"start":0,"length":4})");
    EXPECT_EQ (engine->getClipWaveformJson (midi, midiClip), "[]");
}

TEST_F (WaveformFixture, FilePeaksOnePerChunkOrOnePerSampleOfShortFiles)
{
    struct Case
    {
        int length;
        size_t values;
    };
    // 100 samples give one peak per sample; 1000 give 200 peaks of 5 samples; 4 * rate + 7 give
    // 200 peaks of 960, and the last 7 samples are left out of the expected values below.
    for (const auto& c : { Case { 100, 100 }, Case { 1000, 200 }, Case { 4 * rate + 7, 200 } })
    {
        SCOPED_TRACE (c.length);
        std::vector<float> samples ((size_t) c.length);
        for (int i = 0; i < c.length; ++i)
            samples[(size_t) i] = (i % 3 == 0 ? -1.0f : 0.5f) * (float) i / (float) c.length;
        const auto file = temp.folder.getChildFile ("f" + juce::String (c.length) + ".wav");
        dawtest::writeFloatWav (file, samples);

        const auto peaks = numbers (engine->getFileWaveformJson (file.getFileName()));
        ASSERT_EQ (peaks.size(), c.values);
        // Chunk size is length / 200, but at least 1: 100 → 1, 1000 → 5, 192007 → 960.
        const int chunk = std::max (c.length / 200, 1);
        for (size_t i = 0; i < peaks.size(); ++i)
        {
            float expected = 0.0f;
            for (int j = (int) i * chunk; j < std::min (((int) i + 1) * chunk, c.length); ++j)
                expected = std::max (expected, std::abs (samples[(size_t) j]));
            EXPECT_NEAR (peaks[i], expected, 0.00006) << i;
        }
    }
    // A file that is missing, or one that holds no audio, gives an empty array.
    EXPECT_EQ (engine->getFileWaveformJson ("missing.wav"), "[]");
    temp.folder.getChildFile ("text.wav").replaceWithText ("no audio");
    EXPECT_EQ (engine->getFileWaveformJson ("text.wav"), "[]");
}
} // namespace
