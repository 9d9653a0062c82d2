// Timeline recordings on a fake device with inputs: a track's input take read back from its
// 24-bit WAV, takes that never append to or replace an earlier one, the master recording against
// the output without the metronome, page paths of master recordings, MIDI capture into clips,
// and recording callbacks that never allocate.
#include "DawTimelineRig.h"
#include "support/AllocationCounter.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>
#include <cmath>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
using dawtest::TimelineRig;
using dawtest::utf8;

// The fake device's block size; every take and recording length below is counted in these blocks.
constexpr int blockSize = 512;
constexpr double rate = 48000.0;
/** One step of a 24-bit sample; JUCE's float to 24-bit conversion may land one step away. */
constexpr float lsb24 = 1.0f / 8388608.0f;

/** A test signal that no constant, shift or channel swap imitates: a sine whose level and pitch
    change with the sample index, per channel. */
float testSignal (int channel, juce::int64 index)
{
    // The level sweeps from 0.3 to 0.9 every 1/1.7 s, and the pitch starts at 220 Hz plus 97 Hz
    // per channel and rises over time, so no sample offset, gain or channel swap reproduces it.
    const double t = (double) index / rate;
    return (float) ((0.3 + 0.6 * std::fmod (t * 1.7, 1.0)) * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 97.0 * channel) * t * (1.0 + 0.1 * t)));
}

// All fields stay zero and the buffer stays empty when the file cannot be read as a WAV.
struct WavContent
{
    int numChannels = 0, bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::AudioBuffer<float> samples;
};

WavContent readWav (const juce::File& file)
{
    WavContent content;
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream; when opening fails and the reader is null, the
    // early return below gives an empty WavContent.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return content;
    content.numChannels = (int) reader->numChannels;
    content.bitsPerSample = (int) reader->bitsPerSample;
    content.sampleRate = reader->sampleRate;
    content.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&content.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return content;
}

/** Largest difference between a recorded channel and what was expected, sample by sample. */
float largestDifference (const juce::AudioBuffer<float>& recorded, int channel, const std::vector<float>& expected)
{
    // `expected` must hold at least as many samples as `recorded` does, and the result is 0 for an
    // empty recording.
    float worst = 0.0f;
    for (int i = 0; i < recorded.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (recorded.getSample (channel, i) - expected[(size_t) i]));
    return worst;
}

/** A fake device with two inputs carrying the test signal; one audio track. */
struct RecordingTimeline : ::testing::Test
{
    dawtest::TempFolder temp;
    TimelineRig rig { blockSize, 2, rate };
    int slot = -1;
    // The position advances only after channel 1 is filled, so a channel filled before it in the
    // same block reads the same indices.
    juce::int64 inputPosition = 0;
    std::vector<float> sentOnInput1;

    void SetUp() override
    {
        rig.inputSource = [this] (int channel, float* data, int n) {
            for (int i = 0; i < n; ++i)
                data[i] = testSignal (channel, inputPosition + i);
            if (channel == 1)
            {
                // Keeps everything input 1 carried, block after block, as the reference that takes
                // on input 1 are compared with.
                sentOnInput1.insert (sentOnInput1.end(), data, data + n);
                inputPosition += n;
            }
        };
        rig.start();
        rig.engine->setRootPath (temp.folder.getFullPathName());
        slot = rig.engine->addTrackOfType ("voice", DawTrack::audioTrack);
    }

    juce::File takes() const { return temp.folder.getChildFile ("QOR_Recordings"); }
    /** The samples input 1 carried from block `firstBlock` on, for `blocks` blocks. */
    std::vector<float> input1Blocks (int firstBlock, int blocks) const
    {
        // Sample `firstBlock * blockSize` is the first sample of that block; the caller must ask
        // only for blocks already sent.
        const auto from = sentOnInput1.begin() + firstBlock * blockSize;
        return { from, from + blocks * blockSize };
    }
    // Whole blocks sent on input 1 so far; this marks where a take starts.
    int blocksSoFar() const { return (int) sentOnInput1.size() / blockSize; }
};

TEST_F (RecordingTimeline, KnownInputComesBackFromTheTwentyFourBitMonoWav)
{
    // Four blocks go by before the take starts, so the take must leave out those 4 * 512 samples.
    rig.render (4 * blockSize);
    const int first = blocksSoFar();
    rig.engine->startAudioRecording (slot, 1);
    EXPECT_TRUE (rig.engine->isTrackRecording (slot));
    // The log names the slot, the input, the rate and the takes folder, with the file's path after
    // it.
    EXPECT_TRUE (rig.engine->getLastLoadLog().startsWith ("REC OK: slot " + juce::String (slot) + " in=1 sr=48000 [rootPath] "
                                                         + takes().getFullPathName()))
        << rig.engine->getLastLoadLog();

    // Every block goes to the take, whatever the transport does.
    rig.render (40 * blockSize);
    rig.engine->play();
    rig.render (40 * blockSize);
    rig.engine->pause();
    rig.render (20 * blockSize);
    // 40 + 40 + 20 = 100 blocks are expected in the take, whether the transport is stopped,
    // playing or paused.
    const int recordedBlocks = blocksSoFar() - first;

    const auto path = rig.engine->stopAudioRecording (slot);
    EXPECT_FALSE (rig.engine->isTrackRecording (slot));
    EXPECT_EQ (rig.engine->getLastLoadLog(), utf8 ("✅ Gravação salva."));
    const juce::File file (path);
    EXPECT_EQ (file.getParentDirectory(), takes());
    // The name holds the slot and a timestamp of eight digits, an underscore and six digits.
    EXPECT_TRUE (file.getFileName().matchesWildcard ("TrackRec_" + juce::String (slot) + "_????????_??????.wav", false))
        << file.getFileName();

    const auto wav = readWav (file);
    EXPECT_EQ (wav.numChannels, 1);
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.sampleRate, rate);
    ASSERT_EQ (wav.samples.getNumSamples(), recordedBlocks * blockSize);
    // Each sample may differ by at most one 24-bit step from the input, because the take is stored
    // as 24-bit.
    EXPECT_LE (largestDifference (wav.samples, 0, input1Blocks (first, recordedBlocks)), lsb24);
    // Exactly one entry in the folder: the finished take, with nothing left beside it.
    EXPECT_EQ (takes().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
}

TEST_F (RecordingTimeline, TakeStoppedBeforeAnyBlockSavesNothingAndLeavesNoFile)
{
    // Input 0 with no block rendered: stopping gives an empty path and writes no file.
    rig.engine->startAudioRecording (slot, 0);
    EXPECT_EQ (rig.engine->stopAudioRecording (slot), "");
    EXPECT_EQ (rig.engine->getLastLoadLog(), utf8 ("ℹ️ Gravação vazia — nada foi salvo."));
    EXPECT_EQ (takes().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (rig.engine->stopAudioRecording (slot), "") << "nothing is recording any more";
}

TEST_F (RecordingTimeline, TakeOnAChannelTheDeviceLacksSavesNothing)
{
    // Channel 5 lies beyond the rig's two inputs, so the take gets no samples and nothing is
    // saved.
    rig.engine->startAudioRecording (slot, 5);
    rig.render (10 * blockSize);
    EXPECT_EQ (rig.engine->stopAudioRecording (slot), "");
}

TEST_F (RecordingTimeline, TakesAreRefusedOutsideAudioTracks)
{
    const int keys = rig.engine->addTrackOfType ("keys", DawTrack::midiTrack);
    // A MIDI track, a negative slot, slot 32 and slot 7, where no track was added: each one is
    // refused with the same message.
    for (const int refused : { keys, -1, 32, 7 })
    {
        rig.engine->startAudioRecording (refused, 0);
        EXPECT_EQ (rig.engine->getLastLoadLog(), "REC ERRO: slot " + juce::String (refused) + " invalido ou nao e faixa de audio.");
        EXPECT_FALSE (rig.engine->isTrackRecording (refused));
    }
    // Refused takes do not even create the takes folder.
    EXPECT_FALSE (takes().exists());
}

TEST_F (RecordingTimeline, TakeWithinTheSameSecondNeitherAppendsToNorReplacesAnEarlierFile)
{
    // Files already named as this second's and the next second's take would be.
    takes().createDirectory();
    // Both of these names are ones a take started during this second or the next would be given,
    // so any take that reused a name would overwrite or append to them.
    const auto now = juce::Time::getCurrentTime();
    std::vector<juce::File> earlier;
    for (const auto& when : { now, now + juce::RelativeTime::seconds (1.0) })
    {
        earlier.push_back (takes().getChildFile ("TrackRec_" + juce::String (slot) + "_" + when.formatted ("%Y%m%d_%H%M%S") + ".wav"));
        earlier.back().replaceWithText ("an earlier take");
    }

    const int first = blocksSoFar();
    rig.engine->startAudioRecording (slot, 1);
    rig.render (8 * blockSize);
    const juce::File take (rig.engine->stopAudioRecording (slot));

    for (const auto& file : earlier)
        EXPECT_EQ (file.loadFileAsString(), "an earlier take");
    // The returned path must be a new name, not one of the two files already there.
    EXPECT_FALSE (std::find (earlier.begin(), earlier.end(), take) != earlier.end());
    const auto wav = readWav (take);
    // Exactly 8 blocks: nothing from the text placed in the earlier files.
    ASSERT_EQ (wav.samples.getNumSamples(), 8 * blockSize) << "the take holds only its own frames";
    EXPECT_LE (largestDifference (wav.samples, 0, input1Blocks (first, 8)), lsb24);
}

TEST_F (RecordingTimeline, NewTakeOnARecordingTrackCompletesTheFirstFile)
{
    const int first = blocksSoFar();
    rig.engine->startAudioRecording (slot, 1);
    const auto log = rig.engine->getLastLoadLog();
    // The new file's path is the part of the start log after " [rootPath] ".
    const juce::File firstTake (log.fromFirstOccurrenceOf (" [rootPath] ", false, false));
    rig.render (10 * blockSize);

    // Starting again on a slot that is already recording closes the first take and opens a second
    // one.
    rig.engine->startAudioRecording (slot, 1);
    rig.render (6 * blockSize);
    const juce::File secondTake (rig.engine->stopAudioRecording (slot));

    EXPECT_NE (firstTake, secondTake);
    const auto firstWav = readWav (firstTake);
    ASSERT_EQ (firstWav.samples.getNumSamples(), 10 * blockSize) << "the first take's header was completed";
    EXPECT_LE (largestDifference (firstWav.samples, 0, input1Blocks (first, 10)), lsb24);
    const auto secondWav = readWav (secondTake);
    ASSERT_EQ (secondWav.samples.getNumSamples(), 6 * blockSize);
    // The second take begins on the block right after the first one's last, so no block is lost
    // between the two or written twice.
    EXPECT_LE (largestDifference (secondWav.samples, 0, input1Blocks (first + 10, 6)), lsb24);
}

TEST_F (RecordingTimeline, RemovingTheTrackStopsFeedingItsTakeWhichStillCompletes)
{
    rig.engine->startAudioRecording (slot, 1);
    rig.render (5 * blockSize);
    // Once the track is removed its take gets no further blocks, yet stopping that slot still
    // finishes the file and returns its path.
    rig.engine->removeTrack (slot);
    rig.render (5 * blockSize);
    const auto wav = readWav (juce::File (rig.engine->stopAudioRecording (slot)));
    EXPECT_EQ (wav.samples.getNumSamples(), 5 * blockSize);
}

// --- Master recording ----------------------------------------------------------------------------------

/** An audio track monitoring input 0 and panned, so the two channels differ. */
void monitorInput (TimelineRig& rig)
{
    // Pan 0.4 and volume 0.7 make left and right unequal, so the master recording can be told
    // apart from a mono copy.
    const int slot = rig.engine->addTrackOfType ("mic", DawTrack::audioTrack);
    rig.engine->setTrackInput (slot, 0);
    rig.engine->setTrackMonitoring (slot, true);
    rig.engine->setTrackPan (slot, 0.4f);
    rig.engine->setTrackVolume (slot, 0.7f);
}

TEST (DawMasterRecording, RecordingEqualsTheOutputWithoutTheMetronome)
{
    dawtest::TempFolder temp;
    // Two rigs fed the same input with the same track; only `withClick` has the metronome, so
    // `withoutClick`'s output is what the recording should equal.
    TimelineRig withClick { blockSize, 1, rate }, withoutClick { blockSize, 1, rate };
    for (auto* rig : { &withClick, &withoutClick })
    {
        // Each rig keeps its own copy of the position in a mutable capture, so the two inputs run
        // in step without sharing state.
        rig->inputSource = [position = juce::int64 (0)] (int channel, float* data, int n) mutable {
            for (int i = 0; i < n; ++i)
                data[i] = 0.5f * testSignal (channel, position + i);
            position += n;
        };
        rig->start();
        monitorInput (*rig);
        rig->engine->play();
    }
    withClick.engine->setMetronomeEnabled (true);

    const auto target = temp.folder.getChildFile ("mix.wav");
    ASSERT_TRUE (withClick.engine->startMasterRecording (target.getFullPathName()));
    EXPECT_TRUE (withClick.engine->isMasterRecording());
    EXPECT_EQ (withClick.engine->getLastLoadLog(), utf8 ("⏺ MASTER REC (DAW): mix.wav"));
    // 200 * 512 = 102400 samples, about 2.13 s at 48 kHz.
    constexpr int blocks = 200;  // 2.1 s: clicks on beats 1 to 4
    withClick.render (blocks * blockSize);
    withoutClick.render (blocks * blockSize);

    EXPECT_EQ (withClick.engine->stopMasterRecording(), target.getFullPathName());
    EXPECT_FALSE (withClick.engine->isMasterRecording());
    EXPECT_EQ (withClick.engine->getLastLoadLog(), utf8 ("⏹ MASTER REC (DAW) salvo: mix.wav"));

    const auto wav = readWav (target);
    EXPECT_EQ (wav.numChannels, 2);
    EXPECT_EQ (wav.bitsPerSample, 24);
    ASSERT_EQ (wav.samples.getNumSamples(), blocks * blockSize);
    // The recording equals the output without the click, within one 24-bit step on each side.
    EXPECT_LE (largestDifference (wav.samples, 0, withoutClick.left), lsb24);
    EXPECT_LE (largestDifference (wav.samples, 1, withoutClick.right), lsb24);
    // Against the output that had the click in it, the recording differs by more than 0.2, so the
    // click reached the device but not the file.
    EXPECT_GT (largestDifference (wav.samples, 0, withClick.left), 0.2f) << "the output did carry the clicks";
    const std::vector<float> recordedRight (wav.samples.getReadPointer (1), wav.samples.getReadPointer (1) + wav.samples.getNumSamples());
    // Left differs from right by more than 0.01, so each channel was recorded on its own.
    EXPECT_GT (largestDifference (wav.samples, 0, recordedRight), 0.01f) << "left and right were recorded apart";
}

TEST_F (RecordingTimeline, BlocksTheStructureLockSilencedAreRecordedAsSilenceAndInputsStillTaken)
{
    monitorInput (rig);
    const int first = blocksSoFar();
    rig.engine->startAudioRecording (slot, 1);
    const auto mix = temp.folder.getChildFile ("mix.wav");
    ASSERT_TRUE (rig.engine->startMasterRecording (mix.getFullPathName()));
    const auto outputStart = rig.left.size();
    rig.render (3 * blockSize);
    {
        // With the lock held on this thread the two blocks below are rendered as silence; they
        // still count toward both recordings.
        const std::lock_guard<std::mutex> busy (DawEngineProbe::structureLock (*rig.engine));
        rig.render (2 * blockSize);
    }
    rig.render (3 * blockSize);

    // An export's blocks are no part of the live recording.
    juce::AudioBuffer<float> exported (2, blockSize);
    // An offline render, like an export, must add nothing to the live master recording, which
    // stays at 8 blocks.
    DawBlockRequest offline;
    offline.outputs = exported.getArrayOfWritePointers();
    offline.numOutputs = 2;
    offline.numSamples = blockSize;
    offline.offline = true;
    EXPECT_TRUE (rig.engine->renderBlock (offline));

    const auto master = readWav (juce::File (rig.engine->stopMasterRecording()));
    ASSERT_EQ (master.samples.getNumSamples(), 8 * blockSize);
    // The master file matches the device output from the moment recording started, the silent
    // blocks included.
    EXPECT_LE (largestDifference (master.samples, 0, { rig.left.begin() + (long) outputStart, rig.left.end() }), lsb24);
    // Blocks 3 and 4 are the ones rendered under the lock, and they are silent; the first three
    // are not.
    EXPECT_TRUE (testsupport::isSilent (master.samples.getReadPointer (0, 3 * blockSize), 2 * blockSize));
    EXPECT_FALSE (testsupport::isSilent (master.samples.getReadPointer (0), 3 * blockSize));

    const auto take = readWav (juce::File (rig.engine->stopAudioRecording (slot)));
    ASSERT_EQ (take.samples.getNumSamples(), 8 * blockSize);
    // The input take still holds all 8 blocks of input 1, even though two of them were silenced in
    // the mix.
    EXPECT_LE (largestDifference (take.samples, 0, input1Blocks (first, 8)), lsb24);
}

TEST_F (RecordingTimeline, TakesStartedAndStoppedWhileTheDeviceRunsHoldWholeBlocks)
{
    std::atomic<bool> running { true };
    // A separate thread plays the device without a pause while this thread starts and stops takes,
    // so a start or stop can land in the middle of a block.
    std::thread device ([&] {
        while (running.load())
        {
            rig.block();
            // Past 1 << 20 samples the buffers are cleared to bound memory; their contents are not
            // checked in this test.
            if (rig.left.size() > (1u << 20))
            {
                rig.left.clear();
                rig.right.clear();
                sentOnInput1.clear();
            }
        }
    });
    std::vector<juce::String> paths;
    // Thirty takes of about 2 ms each; some may end before any block and come back as an empty
    // path.
    for (int i = 0; i < 30; ++i)
    {
        rig.engine->startAudioRecording (slot, 1);
        juce::Thread::sleep (2);
        paths.push_back (rig.engine->stopAudioRecording (slot));
    }
    running = false;
    device.join();

    // Only the takes that were saved are checked, and each must hold a whole number of 512-sample
    // blocks.
    for (const auto& path : paths)
        if (path.isNotEmpty())
            EXPECT_EQ (readWav (juce::File (path)).samples.getNumSamples() % blockSize, 0) << path;
}

TEST (DawMasterRecording, StopRightAfterStartAnswersNothingAndKeepsAnOlderFile)
{
    dawtest::TempFolder temp;
    // A rig with no input channels; the master recording writes the output alone.
    TimelineRig rig { blockSize, 0, rate };
    rig.start();
    const auto target = temp.folder.getChildFile ("mix.wav");
    target.replaceWithText ("an older recording");

    ASSERT_TRUE (rig.engine->startMasterRecording (target.getFullPathName()));
    // No block was recorded, so stop returns an empty path and the older file with the same name
    // stays as it was.
    EXPECT_EQ (rig.engine->stopMasterRecording(), "");
    EXPECT_EQ (target.loadFileAsString(), "an older recording");
    // Only the older file is in the folder: the recording left no temporary file behind.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
    EXPECT_EQ (rig.engine->stopMasterRecording(), "") << "nothing is recording any more";
}

TEST (DawMasterRecording, NewRecordingCompletesTheRunningOne)
{
    dawtest::TempFolder temp;
    TimelineRig rig { blockSize, 0, rate };
    rig.start();
    const auto first = temp.folder.getChildFile ("one.wav"), second = temp.folder.getChildFile ("two.wav");
    ASSERT_TRUE (rig.engine->startMasterRecording (first.getFullPathName()));
    rig.render (3 * blockSize);
    // Starting a new master recording finishes the first: one.wav keeps its 3 blocks and two.wav
    // gets the next 2.
    ASSERT_TRUE (rig.engine->startMasterRecording (second.getFullPathName()));
    rig.render (2 * blockSize);
    EXPECT_EQ (rig.engine->stopMasterRecording(), second.getFullPathName());
    EXPECT_EQ (readWav (first).samples.getNumSamples(), 3 * blockSize);
    EXPECT_EQ (readWav (second).samples.getNumSamples(), 2 * blockSize);
}

TEST (DawMasterRecording, RefusedWithoutADeviceRate)
{
    // An engine that was never started has no device rate, so master recording is refused.
    auto engine = DawEngine::create();
    EXPECT_FALSE (engine->startMasterRecording ("/tmp/never.wav"));
    EXPECT_EQ (engine->getLastLoadLog(), "MASTER REC ERRO: device sem sample rate.");
    EXPECT_FALSE (engine->isMasterRecording());
}

TEST (DawMasterRecording, PagePathsResolveToPlainAbsoluteFiles)
{
    dawtest::TempFolder temp;
    const auto base = temp.folder.getFullPathName();
    // A file URL loses its doubled slash and decodes %20; the scheme is matched without regard to
    // case; %2520 decodes once, to %20; a plain path is kept as it is.
    const struct
    {
        juce::String page, expected;
    } cases[] = {
        { "file:///tmp//takes/a%20b.wav", "/tmp/takes/a b.wav" },
        { "FILE://" + base + "//x%2520y.wav", base + "/x%20y.wav" },  // decoded once
        { base + "/deep/er/mix.wav", base + "/deep/er/mix.wav" },
    };
    // Resolving creates the parent folder, so /tmp/takes is removed afterwards only if this test
    // created it.
    const bool tmpTakesExisted = juce::File ("/tmp/takes").exists();
    for (const auto& c : cases)
    {
        const auto file = dawResolveOutFile (c.page);
        EXPECT_EQ (file.getFullPathName(), c.expected) << c.page;
        EXPECT_TRUE (file.getParentDirectory().isDirectory()) << "the parent folder is created";
    }
    // An empty path resolves to a default-constructed File.
    EXPECT_EQ (dawResolveOutFile (""), juce::File());
    if (! tmpTakesExisted)
        juce::File ("/tmp/takes").deleteFile();
}

// --- MIDI capture ---------------------------------------------------------------------------------------

/** A MIDI track whose captured notes arrive as a played note would: stamped with the playhead. */
struct CaptureTimeline : ::testing::Test
{
    // No input channels: notes reach capture through captureNote, not through the device.
    TimelineRig rig { blockSize, 0, rate };
    int slot = -1;

    void SetUp() override
    {
        rig.start();
        slot = rig.engine->addTrackOfType ("keys", DawTrack::midiTrack);
    }
    // Seeks and then renders one block before the next event is stamped with getPositionBeats.
    void moveTo (double beat)
    {
        rig.engine->seekBeats (beat);
        rig.block();
    }
    void play (int note, int velocity, bool on)
    {
        // Stamps the event with the engine's current beat, as a note played on the track would be.
        DawEngineProbe::track (*rig.engine, slot).captureNote (rig.engine->getPositionBeats(), note, velocity, on);
    }
};

TEST_F (CaptureTimeline, HeldNoteBecomesAQuantisedNoteInAOneBarClip)
{
    rig.engine->startMidiCapture (slot);
    EXPECT_EQ (rig.engine->getLastLoadLog(), utf8 ("⏺️ Captura MIDI armada no slot ") + juce::String (slot) + ".");
    EXPECT_TRUE (rig.engine->isMidiCaptureArmed (slot));
    // Note-on at 1.02, note-off at 1.5: with grid 0.25 the start snaps to 1.0 and the length stays
    // 0.48.
    moveTo (1.02);
    play (60, 100, true);
    moveTo (1.5);
    play (60, 1, false);

    // Making the clip must raise the structure revision.
    const int revision = rig.engine->getStructureRevision();
    const int id = rig.engine->stopMidiCapture (slot, 0.25);
    ASSERT_GT (id, 0);
    EXPECT_FALSE (rig.engine->isMidiCaptureArmed (slot));
    EXPECT_GT (rig.engine->getStructureRevision(), revision);
    EXPECT_EQ (rig.engine->getLastLoadLog(), utf8 ("✅ Take gravado: clip ") + juce::String (id) + " no slot " + juce::String (slot) + ".");
    EXPECT_EQ (rig.engine->getTrackClipsJson (slot),
               "[{\"id\":" + juce::String (id) + ",\"ty\":0,\"start\":0.0000,\"len\":4.0000,\"notes\":1,\"g\":1.000,\"fi\":0.0000,\"fo\":0.0000}]");
    EXPECT_EQ (rig.engine->getClipNotesJson (slot, id), "[{\"b\":1.0000,\"l\":0.4800,\"n\":60,\"v\":100}]");
}

TEST_F (CaptureTimeline, CaptureWithoutNotesMakesNoClip)
{
    rig.engine->startMidiCapture (slot);
    // A note-off with no note-on before it gives no note, so stopping reports -1 and adds no clip.
    play (64, 90, false);  // a note-off without its note-on
    EXPECT_EQ (rig.engine->stopMidiCapture (slot, 0.25), -1);
    EXPECT_EQ (rig.engine->getLastLoadLog(), utf8 ("ℹ️ Captura encerrada sem notas — nenhum clip criado."));
    EXPECT_EQ (rig.engine->getTrackClipsJson (slot), "[]");
}

TEST_F (CaptureTimeline, CancelAndTrackResetDropTheCapture)
{
    rig.engine->startMidiCapture (slot);
    play (60, 100, true);
    rig.engine->cancelMidiCapture (slot);
    // After the cancel this note is ignored, so the stop below finds nothing.
    play (62, 100, true);  // no longer armed
    EXPECT_EQ (rig.engine->stopMidiCapture (slot, 0.0), -1);

    rig.engine->startMidiCapture (slot);
    play (60, 100, true);
    rig.engine->removeTrack (slot);
    EXPECT_FALSE (rig.engine->isMidiCaptureArmed (slot));
    EXPECT_EQ (rig.engine->stopMidiCapture (slot, 0.0), -1) << "an inactive slot";
    // The freed slot is handed out again, and the new track starts with no captured events.
    EXPECT_EQ (rig.engine->addTrackOfType ("again", DawTrack::midiTrack), slot);
    EXPECT_EQ (rig.engine->stopMidiCapture (slot, 0.0), -1) << "the reset dropped the events";
}

TEST_F (CaptureTimeline, CaptureIsRefusedOnAudioTracks)
{
    const int audio = rig.engine->addTrackOfType ("voice", DawTrack::audioTrack);
    rig.engine->startMidiCapture (audio);
    EXPECT_EQ (rig.engine->getLastLoadLog(), utf8 ("❌ ERRO (rec): captura MIDI só em faixas MIDI."));
    EXPECT_FALSE (rig.engine->isMidiCaptureArmed (audio));
    // Slots -1 and 32 give -1 rather than an error.
    EXPECT_EQ (rig.engine->stopMidiCapture (-1, 0.0), -1);
    EXPECT_EQ (rig.engine->stopMidiCapture (32, 0.0), -1);
}

TEST_F (CaptureTimeline, ClipFollowsTheTimeSignaturesBar)
{
    rig.engine->setTimeSignature (3, 4);
    rig.engine->startMidiCapture (slot);
    // In 3/4 a bar is 3 beats: the notes from 4 to 6.5 lie in the bars starting at 3 and at 6, so
    // the clip starts at 3 and is 6 beats long, and the note starts 1.0 into it.
    moveTo (4.0);
    play (67, 80, true);
    moveTo (6.5);
    play (67, 1, false);
    const int id = rig.engine->stopMidiCapture (slot, 0.0);
    // Beats 4 to 6.5 in 3/4: the bar from 3, two bars long.
    EXPECT_TRUE (rig.engine->getTrackClipsJson (slot).contains ("\"start\":3.0000,\"len\":6.0000")) << rig.engine->getTrackClipsJson (slot);
    EXPECT_EQ (rig.engine->getClipNotesJson (slot, id), "[{\"b\":1.0000,\"l\":2.5000,\"n\":67,\"v\":80}]");
}

/** Events to notes and notes to a clip, in 4/4. */
TEST (DawCaptureNotes, EventsPairIntoNotesAndClipsCoverWholeBars)
{
    // Helpers that build note-on and note-off events at beat t; a note-off always carries velocity
    // 1.
    const auto on = [] (double t, int n, int v = 100) { return DawCapturedEvent { t, n, v, true }; };
    const auto off = [] (double t, int n) { return DawCapturedEvent { t, n, 1, false }; };
    struct Expected
    {
        double start, length;
        int note, velocity;
    };
    const struct
    {
        const char* what;
        std::vector<DawCapturedEvent> events;
        double grid;
        double clipStart, clipLength;
        std::vector<Expected> notes;  // relative to the clip, in completion order
    } cases[] = {
        { "C4 from 1.02 to 1.5, grid 0.25", { on (1.02, 60), off (1.5, 60) }, 0.25, 0.0, 4.0, { { 1.0, 0.48, 60, 100 } } },
        { "no grid keeps the time", { on (1.02, 60), off (1.5, 60) }, 0.0, 0.0, 4.0, { { 1.02, 0.48, 60, 100 } } },
        { "pressed twice, released once: the later press ends, the first is held to the last event",
          { on (0.0, 60, 90), on (1.0, 60, 80), off (2.0, 60) },
          0.0,
          0.0,
          4.0,
          { { 1.0, 1.0, 60, 80 }, { 0.0, 2.0, 60, 90 } } },
        { "a note held at the very end lasts at least 0.25", { on (2.0, 64) }, 0.0, 0.0, 4.0, { { 2.0, 0.25, 64, 100 } } },
        { "held notes close in ascending note order", { on (1.0, 67), on (1.0, 60) }, 0.0, 0.0, 4.0,
          { { 1.0, 0.25, 60, 100 }, { 1.0, 0.25, 67, 100 } } },
        { "3.5 to 5.2 spans two bars from 0", { on (3.5, 60), off (5.2, 60) }, 0.0, 0.0, 8.0, { { 3.5, 1.7, 60, 100 } } },
        { "a late take starts on its bar line", { on (9.1, 60), off (9.2, 60) }, 0.0, 8.0, 4.0, { { 1.1, 0.1, 60, 100 } } },
        { "a release at the same time keeps the shortest length", { on (1.0, 60), off (1.0, 60) }, 0.0, 0.0, 4.0,
          { { 1.0, dawcapture::minReleasedLength, 60, 100 } } },
        { "a note ending on the bar line needs no second bar", { on (0.0, 60), off (4.0, 60) }, 0.0, 0.0, 4.0,
          { { 0.0, 4.0, 60, 100 } } },
        { "rounding before 0 stays at 0", { on (0.01, 60), off (0.5, 60) }, 1.0, 0.0, 4.0, { { 0.0, 0.49, 60, 100 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto notes = dawcapture::notesFromEvents (c.events, c.grid);
        ASSERT_EQ (notes.size(), c.notes.size());
        // Bars of 4 beats: 3.5 to 5.2 needs the bars from 0 and 4, so the clip is 8 beats long;
        // 9.1 falls in the bar from 8, where the note starts 1.1 into the clip.
        const auto clip = dawcapture::clipAroundNotes (std::move (notes), 4.0);
        EXPECT_DOUBLE_EQ (clip.start, c.clipStart);
        EXPECT_DOUBLE_EQ (clip.length, c.clipLength);
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_NEAR (clip.notes[i].start, c.notes[i].start, 1e-9);
            EXPECT_NEAR (clip.notes[i].length, c.notes[i].length, 1e-9);
            EXPECT_EQ (clip.notes[i].note, c.notes[i].note);
            EXPECT_EQ (clip.notes[i].velocity, c.notes[i].velocity);
        }
    }
    // No events give no notes.
    EXPECT_TRUE (dawcapture::notesFromEvents ({}, 0.25).empty());
}

// --- Real time ------------------------------------------------------------------------------------------

TEST_F (RecordingTimeline, RecordingCallbacksNeitherAllocateNorFree)
{
    // Every recording path is active at once (an input take, the master file, monitoring and the
    // metronome while playing), so the counter sees them all.
    monitorInput (rig);
    rig.engine->startAudioRecording (slot, 1);
    ASSERT_TRUE (rig.engine->startMasterRecording (temp.folder.getChildFile ("mix.wav").getFullPathName()));
    rig.engine->setMetronomeEnabled (true);
    rig.engine->play();
    rig.block();
    constexpr int blocks = 600;
    // Room is reserved in the rig's captured output and the input reference first, so their growth
    // in this loop is not counted as the engine allocating.
    rig.left.reserve (rig.left.size() + blocks * blockSize + 10000);
    rig.right.reserve (rig.right.size() + blocks * blockSize + 10000);
    sentOnInput1.reserve (sentOnInput1.size() + blocks * blockSize + 10000);

    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < blocks; ++i)
        rig.block (i == 300 ? 10000 : 0);  // one block longer than the render buffers
    EXPECT_EQ (counter.stop(), 0u);
    // Both counts are taken over the armed period only, before stopping writes the files.
    EXPECT_EQ (testsupport::freesWhileArmed(), 0u);

    // Both recordings still save a file after the counted blocks.
    EXPECT_NE (rig.engine->stopAudioRecording (slot), "");
    EXPECT_NE (rig.engine->stopMasterRecording(), "");
}
} // namespace
