// The demo drum kit generator, run as a program: the SFZ it writes, and the measured sound of
// every sample it maps.
#include "sampler/SFZLoader.h"
#include "support/SignalAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <map>

namespace
{
// One region of the generated SFZ: its sample path and its whole line, kept for later opcode
// lookups.
struct Region
{
    juce::String sample, line;
};

// Padding the line with a space at each end lets the first and last opcodes match like the middle
// ones. The leading space also keeps "key=" from matching inside "lokey=". For example, " <region>
// sample=a.wav key=36 " with tag " key=" yields "36". A value stops at the next space, and an
// absent opcode gives empty text.
juce::String opcode (const juce::String& line, const juce::String& name)
{
    const auto padded = " " + line + " ";
    const auto tag = " " + name + "=";
    if (! padded.contains (tag))
        return {};
    return padded.fromFirstOccurrenceOf (tag, false, false).upToFirstOccurrenceOf (" ", false, false);
}

class DrumKitTool : public ::testing::Test
{
protected:
    // A fresh path that the tool itself is expected to create.
    juce::File folder;

    void SetUp() override
    {
        // getNonexistentChildFile picks an unused name without creating anything.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("halvorin_drumkit_", "", false);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The tool gets the output folder as its only argument. The result is false if the tool fails
    // to start, runs longer than 60 seconds or exits with a nonzero code.
    static bool runTool (const juce::File& output)
    {
        juce::ChildProcess tool;
        if (! tool.start (juce::StringArray { HALVORIN_DRUMKIT_TOOL, output.getFullPathName() }))
            return false;
        return tool.waitForProcessToFinish (60000) && tool.getExitCode() == 0;
    }

    /** Regions of the generated SFZ by note number. */
    std::map<int, Region> regions() const
    {
        // Regions are keyed by note. A later region with the same key replaces an earlier one, and
        // a line with no key lands on note 0.
        std::map<int, Region> byNote;
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("129_percussion.sfz").loadFileAsString());
        // Only lines that begin with "<region>" are read, so header or group lines are skipped.
        for (const auto& line : lines)
            if (line.startsWith ("<region>"))
                byNote[opcode (line, "key").getIntValue()] = { opcode (line, "sample"), line };
        return byNote;
    }
};

TEST_F (DrumKitTool, EveryGeneralMidiDrumSoundsShortAndDecays)
{
    ASSERT_TRUE (runTool (folder));
    ASSERT_TRUE (folder.getChildFile ("129_percussion.sfz").existsAsFile());
    const auto kit = regions();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The nineteen notes checked here are 35 to 51, plus 57 and 59.
    for (int note : { 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 57, 59 })
    {
        SCOPED_TRACE ("note " + juce::String (note));
        // count must be exactly 1, so each note has its own region. Only then is at() used.
        ASSERT_EQ (kit.count (note), 1u);
        const auto& region = kit.at (note);
        EXPECT_EQ (opcode (region.line, "loop_mode"), "one_shot");

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (region.sample)));
        ASSERT_NE (reader, nullptr) << region.sample;
        const int n = (int) reader->lengthInSamples;
        const double seconds = n / reader->sampleRate;
        juce::AudioBuffer<float> audio (1, n);
        // Only the first channel is read into the single-channel buffer.
        reader->read (&audio, 0, n, 0, true, false);
        const float* x = audio.getReadPointer (0);

        EXPECT_GT (testsupport::peak (x, n), 0.3f);
        EXPECT_LE (testsupport::peak (x, n), 1.0f);
        EXPECT_LT (seconds, 4.0);
        // The sound must cross 0.05 within 5 ms. At 44100 Hz that is 220 samples.
        EXPECT_LT (testsupport::firstOnset (x, n, 0.05f), (int) (0.005 * reader->sampleRate)); // starts at once

        // This compares the first and last tenths of the sample. For n = 44100, each is 4410
        // samples. A tail RMS below 1% of the head is 40 dB down.
        const int tenth = n / 10;
        const double head = testsupport::rms (x, tenth);
        const double tail = testsupport::rms (x + n - tenth, tenth);
        EXPECT_LT (tail, head * 0.01) << "tail not 40 dB below the attack";
        // The last 16 samples must all stay under 1e-3, so the sample ends near silence, not on a
        // cut.
        EXPECT_TRUE (testsupport::isSilent (x + n - 16, 16, 1.0e-3f)) << "does not end at silence";
    }
}

TEST_F (DrumKitTool, PiecesSoundWhereTheyBelong)
{
    ASSERT_TRUE (runTool (folder));
    const auto kit = regions();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // pitchOf reads at most half a second. Drum bodies use the dominant spectral frequency. Noisy
    // cymbals use the zero-crossing rate, which rises with brightness.
    auto pitchOf = [&] (int note, bool byZeroCrossings)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (kit.at (note).sample)));
        const int n = juce::jmin ((int) reader->lengthInSamples, (int) reader->sampleRate / 2);
        juce::AudioBuffer<float> audio (1, n);
        reader->read (&audio, 0, n, 0, true, false);
        return byZeroCrossings ? testsupport::zeroCrossingFrequencyHz (audio.getReadPointer (0), n, reader->sampleRate)
                               : testsupport::dominantFrequencyHz (audio.getReadPointer (0), n, reader->sampleRate);
    };

    // Both bass drum notes must sit below 100 Hz.
    EXPECT_LT (pitchOf (35, false), 100.0);
    EXPECT_LT (pitchOf (36, false), 100.0);

    // Toms rise from the low floor tom to the high tom.
    double previous = 0.0;
    for (int note : { 41, 43, 45, 47, 48, 50 })
    {
        const auto hz = pitchOf (note, false);
        EXPECT_GT (hz, previous) << "tom " << note;
        EXPECT_LT (hz, 400.0) << "tom " << note;
        previous = hz;
    }

    // These are the hi-hat, crash and ride notes checked for brightness.
    for (int note : { 42, 44, 46, 49, 57 })
        EXPECT_GT (pitchOf (note, true), 3000.0) << "cymbal " << note << " is not bright";
}

TEST_F (DrumKitTool, HiHatsShareOneExclusiveGroup)
{
    ASSERT_TRUE (runTool (folder));
    const auto kit = regions();
    // All three hi-hats share group 1 and are turned off by group 1, so any hi-hat stops the
    // others. Kick, snare and cymbals have no group.
    for (int note : { 42, 44, 46 })
    {
        EXPECT_EQ (opcode (kit.at (note).line, "group"), "1") << note;
        EXPECT_EQ (opcode (kit.at (note).line, "off_by"), "1") << note;
    }
    for (int note : { 36, 38, 49, 51 })
        EXPECT_TRUE (opcode (kit.at (note).line, "group").isEmpty()) << note;
}

TEST_F (DrumKitTool, SamplerLoadsEveryRegionAsAOneShot)
{
    ASSERT_TRUE (runTool (folder));
    const auto kit = regions();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The loader must make exactly one sound per region. Its message is printed when the counts
    // differ.
    const auto result = SFZLoader::load (folder.getChildFile ("129_percussion.sfz"), folder, formats);
    ASSERT_EQ (result.sounds.size(), (int) kit.size()) << result.message;

    for (const auto& [note, region] : kit)
    {
        int answering = 0;
        // Exactly one sound may answer each note, so key ranges never overlap. Each answering
        // sound must be a one-shot rooted at its own note.
        for (auto* sound : result.sounds)
            if (sound->appliesToNote (note))
            {
                ++answering;
                EXPECT_TRUE (sound->oneShot) << note;
                EXPECT_EQ (sound->rootNote, note); // plays at its recorded pitch
            }
        EXPECT_EQ (answering, 1) << note;
    }
}

TEST_F (DrumKitTool, OutputIsDeterministic)
{
    // The second output lies outside the fixture folder. It is deleted at the end of this test,
    // because TearDown removes only "folder".
    const auto second = folder.getSiblingFile (folder.getFileName() + "_again");
    ASSERT_TRUE (runTool (folder));
    ASSERT_TRUE (runTool (second));

    const auto files = folder.findChildFiles (juce::File::findFiles, true, "*");
    // At least twenty files are expected: the SFZ and the nineteen mapped samples.
    EXPECT_GT (files.size(), 19);
    for (const auto& file : files)
    {
        // Each file is matched with the file at the same relative path in the second run. The two
        // must be byte for byte the same.
        const auto twin = second.getChildFile (file.getRelativePathFrom (folder));
        EXPECT_TRUE (file.hasIdenticalContentTo (twin)) << file.getFullPathName();
    }
    second.deleteRecursively();
}

TEST_F (DrumKitTool, RefusesAnUnwritableFolder)
{
    // A plain file now occupies the output path, so the tool cannot make its folder and must exit
    // with failure.
    ASSERT_TRUE (folder.replaceWithText ("a file, not a folder"));
    EXPECT_FALSE (runTool (folder));
    folder.deleteFile();
}
} // namespace
