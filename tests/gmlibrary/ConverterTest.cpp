// The SoundFont converter run as a program on banks built by the test: the SFZ opcodes it writes
// for preset and instrument generators, the sample files, and refusing bad input without writing.
#include "gmlibrary/TinySoundFont.h"
#include "sampler/SFZLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
using gmtest::Gen;
using gmtest::range;

// SoundFont 2.04 generator numbers used by the banks below.
enum Op
{
    pan = 17, attackVolEnv = 34, decayVolEnv = 36, sustainVolEnv = 37, releaseVolEnv = 38, instrument = 41,
    keyRange = 43, velRange = 44, initialAttenuation = 48, coarseTune = 51, fineTune = 52, sampleID = 53,
    sampleModes = 54, scaleTuning = 56, exclusiveClass = 57, overridingRootKey = 58
};

// Returns the value of opcode `name` in one SFZ line, or an empty string when the opcode is
// absent. Padding the line with spaces lets an opcode at either end match, and the leading space
// in the tag keeps "key" from matching inside "lokey=". Example: in "<region> lokey=30 hikey=59",
// name "lokey" yields "30" and name "key" yields nothing.
juce::String opcode (const juce::String& line, const juce::String& name)
{
    const auto padded = " " + line + " ";
    const auto tag = " " + name + "=";
    if (! padded.contains (tag))
        return {};
    return padded.fromFirstOccurrenceOf (tag, false, false).upToFirstOccurrenceOf (" ", false, false);
}

// Only lines that begin with "<region>" count, so the converter must write each region with all
// its opcodes on one line. Header and group lines are skipped, and the regions keep their order in
// the file.
juce::StringArray regionsOf (const juce::File& sfz)
{
    juce::StringArray regions;
    for (const auto& line : juce::StringArray::fromLines (sfz.loadFileAsString()))
        if (line.startsWith ("<region>"))
            regions.add (line);
    return regions;
}

/** Acoustic bass (program 32) over two samples: a looped one below middle C, an unlooped one above. */
gmtest::Bank bassBank()
{
    gmtest::Bank bank;
    // Sample fields in order: name, PCM points, Ogg stream, rate, original pitch, pitch correction
    // in cents, loop start and loop end. The looped sample is 4800 frames long with a 5 cent
    // correction and loops from frame 1200 to frame 4000.
    bank.samples = {
        { "Low Loop", gmtest::sine (220.0, 4800, 48000), {}, 48000, 57, 5, 1200, 4000 },
        { "High", gmtest::sine (440.0, 4800, 48000), {}, 44100, 64, 0, 0, 0 },
    };
    // Amounts are raw generator units: attenuation in centibels, envelope times in timecents,
    // sustain in centibels below peak, pan in tenths of a percent, coarse tune in semitones and
    // fine tune in cents.
    bank.instruments = { { "Bass",
        {
            // Global zone: defaults for both local zones.
            { { { attackVolEnv, -1200 }, { releaseVolEnv, 0 } } },
            { { range (keyRange, 0, 59), range (velRange, 0, 100), { overridingRootKey, 48 }, { coarseTune, 1 },
                { fineTune, -10 }, { sampleModes, 1 }, { sampleID, 0 } } },
            { { range (keyRange, 60, 127), { initialAttenuation, 60 }, { pan, -250 }, { attackVolEnv, -2400 },
                { decayVolEnv, 1200 }, { sustainVolEnv, 200 }, { sampleID, 1 } } },
        } } };
    // Program 32 in bank 0; the tests expect it in 033_acousticbass.sfz, with the program counted
    // from 1 in the file name.
    bank.presets = { { "Acoustic Bass", 32, 0,
        {
            { { { initialAttenuation, 30 } } }, // global preset zone: adds to every instrument zone
            { { range (keyRange, 30, 90), { releaseVolEnv, 1200 }, { instrument, 0 } } },
        } } };
    return bank;
}

class SoundFontConverter : public ::testing::Test
{
protected:
    juce::File dir, output;

    void SetUp() override
    {
        // Unique per process too: CTest runs these cases side by side.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("halvorin_sf2sfz_" + juce::Uuid().toString());
        dir.createDirectory();
        // The folder is only named here, not created, so a run that refuses its input can be
        // caught writing by the folder's existence.
        output = dir.getChildFile ("instruments");
    }
    void TearDown() override { dir.deleteRecursively(); }

    struct Run
    {
        int exitCode = -1;
        juce::String text;
    };

    // Writes the bank into the temp folder under `name`, runs the converter tool given by
    // HALVORIN_SF2SFZ_TOOL on it with the output folder, and returns the exit code and printed
    // text. If the process cannot start, exitCode stays -1, which fails every check that expects
    // 0.
    Run convert (const juce::MemoryBlock& bankFile, const juce::String& name = "bank.sf2")
    {
        const auto file = dir.getChildFile (name);
        file.deleteFile();
        // An empty block still has to reach the tool as an existing zero-byte file, for the
        // "empty" refusal case.
        file.create(); // replaceWithData would leave no file at all for empty data
        if (bankFile.getSize() > 0)
            file.replaceWithData (bankFile.getData(), bankFile.getSize());
        juce::ChildProcess tool;
        Run run;
        if (tool.start (juce::StringArray { HALVORIN_SF2SFZ_TOOL, file.getFullPathName(), output.getFullPathName() }))
        {
            // Output is read until the tool closes it. The wait of up to 60 s afterwards only
            // collects the exit code.
            run.text = tool.readAllProcessOutput();
            tool.waitForProcessToFinish (60000);
            run.exitCode = (int) tool.getExitCode();
        }
        return run;
    }
};

TEST_F (SoundFontConverter, PresetAndInstrumentGeneratorsBecomeSfzOpcodes)
{
    ASSERT_EQ (convert (gmtest::build (bassBank())).exitCode, 0);
    const auto regions = regionsOf (output.getChildFile ("033_acousticbass.sfz"));
    ASSERT_EQ (regions.size(), 2);

    struct Expected
    {
        const char* opcode;
        const char* low;  // looped zone
        const char* high; // unlooped zone
    };
    // Empty means the opcode must be absent. 30 cB is 3 dB, so volume -3; 30 + 60 = 90 cB gives
    // -9. −1200 timecents is 2^(−1200/1200) = 0.5 s, and −2400 is 0.25 s. A sustain of 200 cB is
    // 20 dB down, which is an amplitude of 10%. A pan of −250 tenths of a percent is −25%, written
    // as −50 on the SFZ ±100 scale.
    const Expected table[] = {
        { "lokey", "30", "60" },          // preset range intersected with each instrument zone's
        { "hikey", "59", "90" },
        { "lovel", "0", "0" },
        { "hivel", "100", "127" },
        { "pitch_keycenter", "48", "64" }, // overriding root key, else the sample's own pitch
        { "tune", "95", "" },              // 100 coarse − 10 fine + 5 sample correction
        { "volume", "-3", "-9" },          // preset 30 cB added to the zone's 60 cB
        { "pan", "", "-50" },
        { "ampeg_attack", "0.5", "0.25" }, // global zone's −1200 tc, overridden by the zone's own
        { "ampeg_decay", "0", "0.4" },     // 2 s for 100 dB, 20 dB of it to the sustain level
        { "ampeg_sustain", "100", "10" },
        { "ampeg_release", "2", "2" },     // 0 tc + 1200 tc from the preset zone
        { "loop_mode", "loop_continuous", "no_loop" },
        { "loop_start", "1200", "" },
        { "loop_end", "4000", "" },
    };
    // Because column `low` is checked against regions[0], the converter must write the looped
    // zone's region first.
    for (const auto& row : table)
    {
        EXPECT_EQ (opcode (regions[0], row.opcode), row.low) << row.opcode << " in " << regions[0];
        EXPECT_EQ (opcode (regions[1], row.opcode), row.high) << row.opcode << " in " << regions[1];
    }
}

TEST_F (SoundFontConverter, PcmSamplesBecomeFlacFilesTheSamplerLoads)
{
    ASSERT_EQ (convert (gmtest::build (bassBank())).exitCode, 0);
    const auto bank = bassBank();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Loading with the app's own SFZ loader checks that the written sample paths resolve against
    // the output folder and that both files decode.
    const auto result = SFZLoader::load (output.getChildFile ("033_acousticbass.sfz"), output, formats);
    ASSERT_EQ (result.sounds.size(), 2) << result.message;
    const auto regions = regionsOf (output.getChildFile ("033_acousticbass.sfz"));

    for (int i = 0; i < 2; ++i)
    {
        const auto file = output.getChildFile (opcode (regions[i], "sample"));
        EXPECT_EQ (file.getFileExtension(), ".flac");
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        const auto& points = bank.samples[(size_t) i].points;
        EXPECT_EQ (reader->sampleRate, bank.samples[(size_t) i].sampleRate);
        // The length must equal the test points exactly, so the 46 zero pad points that the bank
        // builder writes after each sample must not be copied.
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) points.size()); // no pad points carried over
        juce::AudioBuffer<float> audio (1, (int) points.size());
        reader->read (&audio, 0, (int) points.size(), 0, true, false);
        // Checks every 97th frame. Multiplying by 32768 turns the decoded float back into the
        // 16-bit point: 16383 decodes to about 0.49997 and rounds back to 16383.
        for (size_t n = 0; n < points.size(); n += 97)
            ASSERT_EQ ((int) std::lround (audio.getSample (0, (int) n) * 32768.0f), points[n]) << "frame " << n;
    }
    // Nothing but finished files: no temporary names left behind.
    EXPECT_TRUE (output.findChildFiles (juce::File::findFiles, true, "*.part").isEmpty());
}

TEST_F (SoundFontConverter, DrumKitsPlayOneShotsAtTheirRecordedPitch)
{
    gmtest::Bank bank;
    bank.samples = { { "Hat", gmtest::sine (6000.0, 2400, 48000), {}, 48000, 60, 0, 0, 0 } };
    // scaleTuning 0 makes every key play the sample at its recorded pitch, so the 42–44 range must
    // become one region per key with key= as its own centre. exclusiveClass 1 becomes group=1 and
    // off_by=1, so each hat cuts off the others.
    bank.instruments = { { "Hats", { { { range (keyRange, 42, 44), { scaleTuning, 0 }, { exclusiveClass, 1 }, { sampleID, 0 } } } } } };
    // Bank 128 is the SoundFont percussion bank; its program 0 is written as 129_percussion.sfz.
    bank.presets = { { "Standard", 0, 128, { { { { instrument, 0 } } } } } };
    ASSERT_EQ (convert (gmtest::build (bank)).exitCode, 0);

    // The Standard kit also stands in for the 808 and 909 kits when the bank has neither.
    for (const char* kit : { "129_percussion.sfz", "130_tr808.sfz", "131_tr909.sfz" })
    {
        const auto regions = regionsOf (output.getChildFile (kit));
        // Keys 42, 43 and 44 give three regions in every kit file.
        ASSERT_EQ (regions.size(), 3) << kit;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (opcode (regions[i], "key"), juce::String (42 + i)) << "each key its own centre";
            EXPECT_EQ (opcode (regions[i], "loop_mode"), "one_shot");
            EXPECT_EQ (opcode (regions[i], "group"), "1");
            EXPECT_EQ (opcode (regions[i], "off_by"), "1");
        }
    }
    // The bank has no melodic preset, so no acoustic bass file may appear.
    EXPECT_FALSE (output.getChildFile ("033_acousticbass.sfz").exists()) << "no preset, no instrument";
}

TEST_F (SoundFontConverter, Sf3SamplesAreCopiedAsTheirOggStreams)
{
    gmtest::Bank bank = bassBank();
    // The builder switches to SF3 only when the first sample has a stream, so both samples need
    // one and lose their PCM points.
    bank.samples[0].points.clear();
    bank.samples[0].oggStream = gmtest::oggSine (220.0, 0.5, 48000);
    bank.samples[1].points.clear();
    bank.samples[1].oggStream = gmtest::oggSine (440.0, 0.3, 44100);
    ASSERT_EQ (convert (gmtest::build (bank), "bank.sf3").exitCode, 0);

    const auto regions = regionsOf (output.getChildFile ("033_acousticbass.sfz"));
    ASSERT_EQ (regions.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto file = output.getChildFile (opcode (regions[i], "sample"));
        EXPECT_EQ (file.getFileExtension(), ".ogg");
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written)) << file.getFullPathName();
        // The converter must copy each stream byte for byte and must not decode it.
        EXPECT_TRUE (written == bank.samples[(size_t) i].oggStream) << "sample " << i << " not byte for byte";
    }
    // SF3 loop points count from the stream's own start.
    EXPECT_EQ (opcode (regions[0], "loop_start"), "1200");
    EXPECT_EQ (opcode (regions[0], "loop_end"), "4000");
}

TEST_F (SoundFontConverter, BadFilesAreRefusedWithAReasonAndWriteNothing)
{
    const auto good = gmtest::build (bassBank());
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        const char* reason;
    };
    // Bytes 8 to 11 of a RIFF file hold its form type, here "sfbk". Overwriting them with "WAVE"
    // keeps the file valid RIFF but not a SoundFont.
    juce::MemoryBlock wrongMagic (good);
    std::memcpy (static_cast<char*> (wrongMagic.getData()) + 8, "WAVE", 4);
    // Two-thirds of the bytes leave the chunk sizes pointing past the end of the file.
    juce::MemoryBlock truncated (good.getData(), good.getSize() * 2 / 3);
    // Six bytes stop inside the 12-byte RIFF header itself.
    juce::MemoryBlock headerOnly (good.getData(), 6);

    const Case cases[] = {
        { "wrong magic", wrongMagic, "not a SoundFont" },
        { "truncated", truncated, "truncated" },
        { "cut inside the header", headerOnly, "not a SoundFont" },
        { "empty", juce::MemoryBlock(), "not a SoundFont" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = convert (c.file);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.text.contains (c.reason)) << run.text;
        // SetUp never creates the folder, so after every refused case it must still be absent.
        EXPECT_FALSE (output.exists()) << "wrote into the instruments folder";
    }
}

TEST_F (SoundFontConverter, LeavesInstrumentsItDidNotMakeAlone)
{
    output.createDirectory();
    const auto own = output.getChildFile ("033_acousticbass.sfz");
    const juce::String mine ("<region> sample=mine.wav\n");
    // A user's own instrument with the converter's file name must survive byte for byte. The run
    // still succeeds and names the file it skipped.
    own.replaceWithText (mine, false, false, "\n");
    const auto run = convert (gmtest::build (bassBank()));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (own.loadFileAsString(), mine);
    EXPECT_TRUE (run.text.contains ("033_acousticbass")) << run.text;
}
TEST_F (SoundFontConverter, ClearsTemporaryFilesOfAnInterruptedRun)
{
    // Temporary names start with a dot and end in ".part"; sample files go in the GeneralMIDI
    // subfolder.
    const auto staleSfz = output.getChildFile (".033_acousticbass.sfz.part");
    const auto staleSample = output.getChildFile ("GeneralMIDI/.0000_Low_Loop.flac.part");
    // create() also makes the parent folders, so the output and GeneralMIDI folders already exist
    // before the run.
    staleSample.create();
    staleSfz.replaceWithText ("<region> sample=half");
    ASSERT_EQ (convert (gmtest::build (bassBank())).exitCode, 0);
    EXPECT_FALSE (staleSfz.exists());
    EXPECT_FALSE (staleSample.exists());
    // The finished instrument has both regions, so the half-written file was removed and not kept
    // as the user's own.
    EXPECT_EQ (regionsOf (output.getChildFile ("033_acousticbass.sfz")).size(), 2);
}
} // namespace
