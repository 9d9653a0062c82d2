// Helpers of the live engine tests.
#include "LiveFixtures.h"

#include "support/FakeAudioDevice.h"

#include <cmath>

namespace livetest
{
TempFolder::TempFolder()
{
    // getNonexistentChildFile picks a name not yet present in the temp directory, adding a suffix
    // when needed, so leftover or parallel test folders never collide; it only chooses the name,
    // and the next line creates the folder.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("halvorin-live-test", "", false);
    folder.createDirectory();
}

// Deletes the folder with everything the tests generated in it, such as samples, SFZ and MIDI
// files.
TempFolder::~TempFolder() { folder.deleteRecursively(); }

// The WAV goes into a "samples" subfolder and the SFZ names it by that relative path, so the two
// files must keep this layout to find each other.
juce::File writeSineInstrument (const juce::File& folder, const juce::String& name, double frequencyHz,
                                double seconds, float amplitude)
{
    // The WAV is always written at 44100 Hz, whatever rate the rig later runs at.
    const double sampleRate = 44100.0;
    auto wavFile = folder.getChildFile ("samples").getChildFile (name + ".wav");
    wavFile.getParentDirectory().createDirectory();
    // Removing the old file first matters because FileOutputStream writes at the end of an
    // existing file rather than replacing it.
    wavFile.deleteFile();

    // Truncates toward zero, e.g. 4 s gives 176400 samples.
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (wavFile), sampleRate, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    // Resetting the writer flushes and closes the WAV, finishing its header, before the SFZ that
    // points at it is written and returned.
    writer.reset();

    auto sfz = folder.getChildFile (name + ".sfz");
    // A single region over keys 0 to 127 with key centre 69, so key 69 plays the sine at its
    // written frequency and other keys are transposed from it.
    sfz.replaceWithText ("<region> sample=samples/" + name + ".wav lokey=0 hikey=127 pitch_keycenter=69\n");
    return sfz;
}

juce::File writeMidiLoop (const juce::File& file, const std::vector<Note>& notes, double bpm, int midiChannel,
                          double endBeat)
{
    // Beats become ticks by multiplying by 480, e.g. beat 0.5 is tick 240.
    constexpr int ticksPerQuarter = 480;
    juce::MidiMessageSequence track;
    // The tempo event takes microseconds per quarter note: 120 BPM gives 60000000 / 120 = 500000.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
    for (const auto& note : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (midiChannel, note.key, (juce::uint8) note.velocity),
                        note.beat * ticksPerQuarter);
        // The note-off is placed at beat + length, e.g. a note at 0.5 lasting 3 beats spans ticks
        // 240 to 1680.
        track.addEvent (juce::MidiMessage::noteOff (midiChannel, note.key, (juce::uint8) 64),
                        (note.beat + note.lengthBeats) * ticksPerQuarter);
    }
    // Without endBeat the track ends at its last event; with endBeat 4 the end-of-track sits at
    // tick 1920, a full 4/4 bar.
    if (endBeat > 0.0)
        track.addEvent (juce::MidiMessage::endOfTrack(), endBeat * ticksPerQuarter);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    // Must match the 480 used for the event times above, or every beat would be read at a
    // different length.
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);

    file.getParentDirectory().createDirectory();
    // Deleted first because the stream would otherwise append to an old file; the stream is
    // flushed when it goes out of scope at return.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    midi.writeTo (stream);
    return file;
}

// The input buffer gets at least one channel so it is valid even with no inputs, while the device
// is given the count actually asked for.
LiveRig::LiveRig (double rateToUse, int blockToUse, int numInputs)
    : rate (rateToUse), blockSize (blockToUse), engine (std::make_unique<StudioEngine>()),
      inputs (juce::jmax (numInputs, 1), blockToUse),
      device (std::make_unique<testsupport::FakeAudioDevice> (rateToUse, blockToUse, numInputs))
{
    // The header declares the outputs with zero samples; here they become stereo at one block.
    outputs.setSize (2, blockSize);
    inputs.clear();
}

LiveRig::~LiveRig()
{
    // Pending pad-loop loads finish first, and the engine is reset explicitly so it is destroyed
    // before the device member, which would otherwise go first as the last declared.
    engine->waitForPadLoopLoads();
    engine.reset();
}

void LiveRig::start()
{
    // The engine is told about the device before any callback, then one block runs as on a device
    // that has just started.
    engine->audioDeviceAboutToStart (device.get());
    block();
}

void LiveRig::block()
{
    // The channel count comes from the device's active inputs, not from the size of the input
    // buffer.
    const int numInputs = device->getActiveInputChannels().countNumberOfSetBits();
    for (int ch = 0; ch < numInputs; ++ch)
    {
        // inputSource writes straight into the rig's buffer each block; without it the channel is
        // cleared, so nothing from an earlier block is fed again.
        if (inputSource)
            inputSource (ch, inputs.getWritePointer (ch), blockSize);
        else
            inputs.clear (ch, 0, blockSize);
    }
    // Always two outputs and an empty callback context.
    engine->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numInputs,
                                              outputs.getArrayOfWritePointers(), 2, blockSize, {});
}

// Whole blocks run until at least numSamples are collected, so the result can be longer: 1000
// samples at block 512 gives two blocks, 1024 samples. rightChannel is cleared and refilled on
// each call.
std::vector<float> LiveRig::render (int numSamples)
{
    std::vector<float> left;
    rightChannel.clear();
    while ((int) left.size() < numSamples)
    {
        block();
        left.insert (left.end(), outputs.getReadPointer (0), outputs.getReadPointer (0) + blockSize);
        rightChannel.insert (rightChannel.end(), outputs.getReadPointer (1), outputs.getReadPointer (1) + blockSize);
    }
    return left;
}

int LiveRig::renderUntil (const std::function<bool()>& condition, int maxSamples)
{
    // done counts the samples before the current block, so a condition true after the first block
    // returns 0; with maxSamples 1000 and block 256 at most four blocks run before -1.
    for (int done = 0; done < maxSamples; done += blockSize)
    {
        block();
        if (condition())
            return done;
    }
    return -1;
}

void LiveRig::loadInstrument (int channel, const juce::File& sfz)
{
    engine->loadInstrument (channel, sfz.getFullPathName());
}

void LiveRig::loadLoop (int channel, int pad, const juce::File& midi, const juce::String& name)
{
    engine->loadPadLoop (channel, pad, midi.getFullPathName(), name);
    // Waiting here makes the pad usable as soon as loadLoop returns.
    engine->waitForPadLoopLoads();
}
} // namespace livetest
