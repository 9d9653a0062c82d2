// Recording files: the FIFO the audio thread fills, its draining and the final rename.
#include "daw/DawRecordingWriter.h"

#include "audio/WavFacts.h"

#include <cstdio>

namespace
{
/** How long the recorder thread sleeps when a recording has nothing queued. */
constexpr int idlePollMs = 5;

// A hidden name in the target's folder with a random hex tag, e.g. ".take.wav.<hex>.recording";
// being a sibling lets finish rename it into place, and the target stays untouched until then.
juce::File temporarySiblingOf (const juce::File& target)
{
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    return target.getSiblingFile ("." + target.getFileName() + "." + tag + ".recording");
}
} // namespace

DawRecorderThread::DawRecorderThread() : juce::TimeSliceThread ("AudioRecorderThread") { startThread(); }

DawRecorderThread::~DawRecorderThread() { stopThread (stopTimeoutMs); }

std::unique_ptr<DawRecordingWriter> DawRecordingWriter::open (const juce::File& target, double sampleRate,
                                                              const juce::AudioChannelSet& layout, int streamBufferBytes,
                                                              juce::TimeSliceThread& recorderThread, OpenResult& result)
{
    const auto temporary = temporarySiblingOf (target);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary, streamBufferBytes);
    // A fresh file every time: whatever an older file held never becomes part of this one.
    if (! stream->openedOk() || ! stream->truncate().wasOk())
    {
        // The stream is closed before its file is deleted.
        stream.reset();
        temporary.deleteFile();
        result = OpenResult::fileNotCreated;
        return nullptr;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, layout, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        temporary.deleteFile();
        result = OpenResult::formatRefused;
        return nullptr;
    }
    // Only after createWriterFor succeeded: on failure the stream was still this function's to
    // free.
    stream.release(); // the writer owns it now

    result = OpenResult::opened;
    return std::unique_ptr<DawRecordingWriter> (
        new DawRecordingWriter (target, temporary, std::move (writer), layout.size(), recorderThread));
}

DawRecordingWriter::DawRecordingWriter (const juce::File& targetFile, const juce::File& temporaryFile,
                                        std::unique_ptr<juce::AudioFormatWriter> w, int numChannels,
                                        juce::TimeSliceThread& recorderThread)
    : target (targetFile), temporary (temporaryFile), writer (std::move (w)), thread (recorderThread),
      queue (numChannels, fifoSamples)
{
    queue.clear();
    // From here the recorder thread drains the queue through useTimeSlice while the audio thread
    // pushes.
    thread.addTimeSliceClient (this);
}

DawRecordingWriter::~DawRecordingWriter()
{
    // An unfinished recording is still completed, renamed or deleted.
    if (! finished)
        finish();
}

void DawRecordingWriter::push (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    // A block that does not fit whole is dropped and counted, never written in part: with 100
    // samples free, a 512-sample block adds 512 to droppedSamples.
    if (size1 + size2 < numSamples)
    {
        droppedSamples += numSamples;
        return;
    }
    for (int ch = 0; ch < queue.getNumChannels(); ++ch)
    {
        // A write that wraps the ring takes size1 samples into start1 and the rest, from
        // channels[ch] + size1, into start2.
        queue.copyFrom (ch, start1, channels[ch], size1);
        if (size2 > 0)
            queue.copyFrom (ch, start2, channels[ch] + size1, size2);
    }
    fifo.finishedWrite (numSamples);
}

void DawRecordingWriter::pushSilence (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    if (size1 + size2 < numSamples)
    {
        droppedSamples += numSamples;
        return;
    }
    for (int ch = 0; ch < queue.getNumChannels(); ++ch)
    {
        juce::FloatVectorOperations::clear (queue.getWritePointer (ch, start1), size1);
        if (size2 > 0)
            juce::FloatVectorOperations::clear (queue.getWritePointer (ch, start2), size2);
    }
    fifo.finishedWrite (numSamples);
}

int DawRecordingWriter::useTimeSlice()
{
    // 0 asks the thread to call again at once while data keeps arriving; an empty queue waits
    // idlePollMs.
    return writeQueued() ? 0 : idlePollMs;
}

bool DawRecordingWriter::writeQueued()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    if (size1 + size2 <= 0)
        return false;
    if (size1 > 0)
        writer->writeFromAudioSampleBuffer (queue, start1, size1);
    if (size2 > 0)
        writer->writeFromAudioSampleBuffer (queue, start2, size2);
    // Space is handed back to push only after both pieces are in the file.
    fifo.finishedRead (size1 + size2);
    return true;
}

juce::File DawRecordingWriter::finish()
{
    // Set first, so the destructor does not finish a second time.
    finished = true;
    // Waits for a slice in progress; from here on this thread alone drains the queue.
    thread.removeTimeSliceClient (this);
    // Each pass writes whatever is ready; it ends when a pass finds nothing.
    while (writeQueued())
    {
    }
    writer.reset(); // completes the WAV header and closes the file

    const auto frames = audio::storedFrameCount (temporary);
    // rename() replaces an older file in one step.
    if (frames.has_value() && *frames >= 1
        && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return target;
    temporary.deleteFile();
    return {};
}
