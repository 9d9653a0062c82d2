// Timeline exports: the rendered length with and without a master fade-out, note onsets measured in
// the file, an audio clip read through a deliberately slow disk that still arrives whole, the same
// bytes from every export of a project (also after live play with a reverb ringing), the MP3 as
// ffprobe reads it, one export at a time, and a failed export that leaves an existing file as it
// was.
#include "DawTimelineRig.h"
#include "audio/WavFacts.h"
#include "effects/chain/EffectFactory.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using dawtest::TimelineRig;

constexpr int rate = 48000;
constexpr int samplesPerBeat = rate / 2;  // 120 BPM

/** A whole file's samples, per channel. */
struct Decoded
{
    std::vector<float> left, right;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
};

Decoded readWav (const juce::File& file)
{
    Decoded d;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return d;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    d.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    d.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
    d.sampleRate = reader->sampleRate;
    d.bitsPerSample = (int) reader->bitsPerSample;
    return d;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** An instrument whose low keys choose one of four levels at random and whose high keys take
    turns between two; each sample holds its level for a second. */
juce::File writeChanceInstrument (const juce::File& folder)
{
    juce::String sfz;
    const float levels[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    for (int i = 0; i < 4; ++i)
    {
        const auto name = "level" + juce::String (i) + ".wav";
        dawtest::writeFloatWav (folder.getChildFile (name), std::vector<float> ((size_t) rate, levels[i]));
        if (i < 2)
            sfz << "<region> sample=" << name << " lokey=0 hikey=59 lorand=" << (i * 0.5) << " hirand=" << ((i + 1) * 0.5)
                << " ampeg_release=0\n";
        else
            sfz << "<region> sample=" << name << " lokey=60 hikey=127 seq_length=2 seq_position=" << (i - 1)
                << " ampeg_release=0\n";
    }
    auto file = folder.getChildFile ("chance.sfz");
    file.replaceWithText (sfz);
    return file;
}

struct ExportFixture : ::testing::Test
{
    dawtest::TempFolder temp;
    TimelineRig rig;
    int midiSlot = -1;

    void SetUp() override
    {
        rig.start();
        rig.engine->setRootPath (temp.folder.getFullPathName());
    }

    /** A MIDI track on the impulse instrument with an 8-beat clip whose notes start on beats 0..3
        and last half a beat. */
    void addBeatClip()
    {
        midiSlot = rig.engine->addTrackOfType ("beats", DawTrack::midiTrack);
        rig.engine->setTrackSounds (midiSlot, dawtest::loadSounds (dawtest::writeImpulseInstrument (temp.folder)));
        ASSERT_GT (rig.engine->addMidiClipFromJson (midiSlot, R"({"start":0,"length":8,"notes":[
            {"b":0,"l":0.5,"n":60,"v":100},{"b":1,"l":0.5,"n":60,"v":100},
            {"b":2,"l":0.5,"n":60,"v":100},{"b":3,"l":0.5,"n":60,"v":100}]})"),
                   0);
    }

    /** An audio track playing file from beat 0, decoded; the clip id. */
    int addAudioClip (const juce::File& file, int& slot)
    {
        slot = rig.engine->addTrackOfType ("audio", DawTrack::audioTrack);
        const int id = rig.engine->addAudioClipFromFile (slot, file.getFullPathName(), 0.0);
        const auto ready = dawtest::utf8 ("✅ Clip de áudio pronto: ") + file.getFileName();
        EXPECT_TRUE (dawtest::waitFor ([&] { return rig.engine->getLastLoadLog() == ready; })) << rig.engine->getLastLoadLog();
        return id;
    }

    juce::File exportWav (const char* name)
    {
        const auto file = temp.folder.getChildFile (name);
        EXPECT_EQ (rig.engine->exportProjectToWav (file.getFullPathName()), file.getFullPathName())
            << rig.engine->getLastLoadLog();
        return file;
    }

    /** Names of the files of the export folder, to show that no temporary file stays behind. */
    juce::StringArray folderEntries()
    {
        juce::StringArray names;
        for (const auto& f : temp.folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

TEST_F (ExportFixture, LengthIsTheProjectPlusTwoSecondsUnlessAFadeOutEndsIt)
{
    addBeatClip();
    struct Case
    {
        float fadeOut;
        juce::int64 frames;
    };
    for (const auto& c : { Case { 0.0f, 192000 + 2 * rate }, Case { 1.0f, 192000 } })
    {
        SCOPED_TRACE (c.fadeOut);
        rig.engine->setMasterFades (0.0f, c.fadeOut);
        const auto file = exportWav ("length.wav");
        EXPECT_EQ (audio::storedFrameCount (file), std::optional<juce::int64> (c.frames));
        const auto d = readWav (file);
        EXPECT_EQ ((juce::int64) d.left.size(), c.frames);
        EXPECT_EQ (d.sampleRate, rate);
        EXPECT_EQ (d.bitsPerSample, 16);
        // The last notes ended at beat 3.5; the file ends silent either way.
        EXPECT_TRUE (testsupport::isSilent (d.left.data() + d.left.size() - 1000, 1000, 1.0e-3f));
    }
}

TEST_F (ExportFixture, NotesStartOnTheirSamples)
{
    addBeatClip();
    const auto d = readWav (exportWav ("onsets.wav"));
    ASSERT_EQ (d.left.size(), (size_t) (192000 + 2 * rate));
    const auto found = testsupport::onsets (d.left.data(), (int) d.left.size(), 0.05f, 1000);
    EXPECT_EQ (found, (std::vector<int> { 0, samplesPerBeat, 2 * samplesPerBeat, 3 * samplesPerBeat }));
    EXPECT_EQ (testsupport::onsets (d.right.data(), (int) d.right.size(), 0.05f, 1000), found);
    // The playhead and the transport are the live play's, untouched by the export.
    EXPECT_EQ (rig.engine->getPositionSamples(), 0);
    EXPECT_EQ (rig.engine->getTransportState(), 0);
}

TEST_F (ExportFixture, AudioClipThroughASlowDiskArrivesWhole)
{
    // Noise, so a sample that arrives late, twice or not at all shows.
    std::vector<float> noise (2 * rate);
    juce::Random random (7);
    for (auto& v : noise)
        v = random.nextFloat() - 0.5f;
    auto& slowWav = dawtest::registerSlowWav (*rig.engine, 200);
    const auto source = temp.folder.getChildFile ("noise.slowwav");
    dawtest::writeFloatWav (source, noise);
    int slot = -1;
    addAudioClip (source, slot);
    rig.engine->setTrackVolume (slot, 1.0f);
    // The render's own reader of the file is slow: every block of it arrives late, and the
    // render overtakes the disk at once.
    slowWav.slow = true;

    const auto d = readWav (exportWav ("slow.wav"));
    ASSERT_GE (d.left.size(), noise.size());
    // Between the clip's minimum fades (6 ms in, 40 ms out) the export is the source, to 16 bits.
    const int from = rate / 100, to = (int) noise.size() - rate / 20;
    int wrong = 0;
    for (int i = from; i < to; ++i)
        if (std::abs (d.left[(size_t) i] - noise[(size_t) i]) > 2.0f / 32768.0f)
            ++wrong;
    EXPECT_EQ (wrong, 0);
}

TEST_F (ExportFixture, EveryExportOfAProjectHasTheSameBytesAlsoAfterLivePlay)
{
    addBeatClip();
    const auto wavFile = temp.folder.getChildFile ("tone.wav");
    dawtest::writeSineWav (wavFile, 3.0);
    int audioSlot = -1;
    addAudioClip (wavFile, audioSlot);
    auto reverb = dawCreateTrackFx ("Reverb");
    ASSERT_NE (reverb, nullptr);
    reverb->setParameter ("time", 1.0f);
    reverb->setParameter ("level", 1.0f);
    DawEngineProbe::masterBus (*rig.engine).addFx (std::move (reverb));

    // An instrument that picks its samples by chance and by round robin: only a render that
    // starts from the same chance and the same counters gives the same bytes again.
    const int chanceSlot = rig.engine->addTrackOfType ("chance", DawTrack::midiTrack);
    rig.engine->setTrackSounds (chanceSlot, dawtest::loadSounds (writeChanceInstrument (temp.folder)));
    ASSERT_GT (rig.engine->addMidiClipFromJson (chanceSlot, R"({"start":0,"length":8,"notes":[
        {"b":0,"l":0.5,"n":50,"v":100},{"b":1,"l":0.5,"n":70,"v":100},{"b":2,"l":0.5,"n":50,"v":100},
        {"b":3,"l":0.5,"n":70,"v":100},{"b":4,"l":0.5,"n":50,"v":100},{"b":5,"l":0.5,"n":70,"v":100}]})"),
               0);

    const auto first = bytesOf (exportWav ("first.wav"));
    EXPECT_TRUE (bytesOf (exportWav ("second.wav")) == first);

    // Live play stops mid-note with the reverb ringing and the clip half read.
    rig.engine->seekBeats (1.0);
    rig.engine->play();
    rig.render (rate / 2);
    ASSERT_GT (testsupport::peak (rig.left.data(), (int) rig.left.size()), 0.1f);
    const auto afterPlay = bytesOf (exportWav ("after-play.wav"));
    EXPECT_EQ (afterPlay.getSize(), first.getSize());
    EXPECT_TRUE (afterPlay == first);
}

TEST_F (ExportFixture, Mp3IsConstant192kbpsStereoOfTheProjectLength)
{
    addBeatClip();
    const auto file = temp.folder.getChildFile ("song.mp3");
    ASSERT_EQ (rig.engine->exportProjectToMp3 (file.getFullPathName()), file.getFullPathName()) << rig.engine->getLastLoadLog();
    EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("✅ Export MP3 nativo: song.mp3"));

    juce::ChildProcess probe;
    ASSERT_TRUE (probe.start (juce::StringArray { "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                  "stream=codec_name,sample_rate,channels,bit_rate:format=duration",
                                                  "-show_entries", "packet=size", "-of", "json", file.getFullPathName() }));
    const auto parsed = juce::JSON::parse (probe.readAllProcessOutput());
    const auto stream = parsed["streams"][0];
    EXPECT_EQ (stream["codec_name"].toString(), "mp3");
    EXPECT_EQ (stream["sample_rate"].toString(), "48000");
    EXPECT_EQ ((int) stream["channels"], 2);
    EXPECT_EQ (stream["bit_rate"].toString(), "192000");
    // 6 s of audio plus the encoder's delay and last-frame padding (under two frames).
    const double duration = parsed["format"]["duration"].toString().getDoubleValue();
    EXPECT_GE (duration, 6.0);
    EXPECT_LT (duration, 6.0 + 2 * 1152.0 / rate + 0.001);
    // Constant bitrate: every frame of 1152 samples at 192 kb/s and 48 kHz has 576 bytes.
    const auto* packets = parsed["packets"].getArray();
    ASSERT_NE (packets, nullptr);
    EXPECT_GE (packets->size(), 250);
    for (const auto& packet : *packets)
        EXPECT_EQ (packet["size"].toString(), "576");
}

TEST_F (ExportFixture, OneExportAtATime)
{
    addBeatClip();
    const auto second = temp.folder.getChildFile ("second.wav");
    second.replaceWithText ("an earlier file");
    auto& track = DawEngineProbe::track (*rig.engine, midiSlot);

    juce::String firstResult;
    std::thread exporter;
    {
        // The export waits for this clip lock (an edit in progress) while it holds the export.
        const std::lock_guard<std::mutex> editInProgress (track.clipLock);
        exporter = std::thread ([&] { firstResult = rig.engine->exportProjectToWav (temp.folder.getChildFile ("first.wav").getFullPathName()); });
        ASSERT_TRUE (dawtest::waitFor ([&] { return rig.engine->isExporting(); }));

        EXPECT_EQ (rig.engine->exportProjectToWav (second.getFullPathName()), "");
        EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("EXPORT ERRO: outra exportação em andamento."));
        EXPECT_EQ (rig.engine->exportProjectToMp3 (second.getFullPathName()), "");
        EXPECT_EQ (second.loadFileAsString(), "an earlier file");
        // Meanwhile the device keeps running, never blocked.
        rig.render (2048);
    }
    exporter.join();
    EXPECT_EQ (firstResult, temp.folder.getChildFile ("first.wav").getFullPathName());
    EXPECT_FALSE (rig.engine->isExporting());
    // It waited for the edit instead of skipping the clip: every note is there.
    const auto d = readWav (temp.folder.getChildFile ("first.wav"));
    EXPECT_EQ (testsupport::onsets (d.left.data(), (int) d.left.size(), 0.05f, 1000).size(), 4u);
    EXPECT_GT (rig.engine->addTrackOfType ("after", DawTrack::audioTrack), midiSlot);
}

TEST_F (ExportFixture, AFailedExportLeavesTheExistingFileAndNoTemporaryFile)
{
    // Nothing to render: the project has no clips.
    struct Case
    {
        const char* name;
        bool mp3;
    };
    for (const auto& c : { Case { "keep.wav", false }, Case { "keep.mp3", true } })
    {
        SCOPED_TRACE (c.name);
        const auto target = temp.folder.getChildFile (c.name);
        target.replaceWithText ("the previous export");
        const auto path = target.getFullPathName();
        EXPECT_EQ (c.mp3 ? rig.engine->exportProjectToMp3 (path) : rig.engine->exportProjectToWav (path), "");
        EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("EXPORT ERRO: projeto vazio (sem clips)."));
        EXPECT_EQ (target.loadFileAsString(), "the previous export");
    }
    EXPECT_EQ (folderEntries(), (juce::StringArray { "keep.mp3", "keep.wav" }));

    // A folder in the way cannot be replaced: refused, the folder untouched.
    addBeatClip();
    const auto folder = temp.folder.getChildFile ("taken.wav");
    folder.createDirectory();
    EXPECT_EQ (rig.engine->exportProjectToWav (folder.getFullPathName()), "");
    EXPECT_TRUE (folder.isDirectory());
}
TEST_F (ExportFixture, ACancelledExportStopsAndLeavesNoFile)
{
    addBeatClip();
    const auto target = temp.folder.getChildFile ("cancelled.wav");
    auto& track = DawEngineProbe::track (*rig.engine, midiSlot);
    juce::String result = "not finished";
    std::thread exporter;
    {
        const std::lock_guard<std::mutex> editInProgress (track.clipLock);
        exporter = std::thread ([&] { result = rig.engine->exportProjectToWav (target.getFullPathName()); });
        ASSERT_TRUE (dawtest::waitFor ([&] { return rig.engine->isExporting(); }));
        rig.engine->cancelExport();
    }
    exporter.join();
    EXPECT_EQ (result, "");
    EXPECT_EQ (rig.engine->getLastLoadLog(), dawtest::utf8 ("EXPORT ERRO: exportação cancelada."));
    EXPECT_FALSE (target.exists());
    // The next export is not cancelled by the earlier request.
    EXPECT_EQ (rig.engine->exportProjectToWav (target.getFullPathName()), target.getFullPathName());
}

TEST_F (ExportFixture, LivePlayAfterAnExportStartsFromSilentEffects)
{
    addBeatClip();
    // A last note near the end keeps the reverb ringing when the render stops.
    ASSERT_GT (rig.engine->addMidiClipFromJson (midiSlot, R"({"start":7,"length":1,"notes":[{"b":0,"l":0.5,"n":60,"v":127}]})"), 0);
    auto reverb = dawCreateTrackFx ("Reverb");
    reverb->setParameter ("time", 1.0f);
    reverb->setParameter ("level", 1.0f);
    DawEngineProbe::masterBus (*rig.engine).addFx (std::move (reverb));
    rig.engine->setMasterFades (0.0f, 0.1f);

    exportWav ("ringing.wav");
    // Stopped: the master chain still runs on silence, and would let a leftover tail through.
    rig.render (rate / 10);
    EXPECT_TRUE (testsupport::isSilent (rig.left.data(), (int) rig.left.size(), 1.0e-6f))
        << testsupport::peak (rig.left.data(), (int) rig.left.size());
}
} // namespace
