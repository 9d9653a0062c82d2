// What the studio engine records: note takes per channel and the master recording. A take's
// storage is allocated once; the callback fills it and the message thread empties or reads it,
// both only under renderLock. The master recording is written by the audio thread through a
// threaded writer on the recorder thread; the writer is swapped under masterWriterLock, which the
// callback only try-locks around its write.
#pragma once

#include "studio/state/StudioDimensions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace studio
{
/** One controller message of a take as the callback captured it. */
struct CapturedMessage
{
    double time = 0.0;
    std::array<juce::uint8, 3> bytes {};
    int size = 0;
};

constexpr int takeCapacity = 8192;

/** A channel's take. */
struct TakeStore
{
    std::vector<CapturedMessage> messages = std::vector<CapturedMessage> ((size_t) takeCapacity);
    int count = 0;
    /** Grows with every take start, so a late discard cannot wipe a newer take. */
    std::uint64_t generation = 0;
};

struct RecordingState
{
    ChannelArray<std::atomic<bool>> recActive {};
    ChannelArray<std::atomic<bool>> recOverdub {};
    ChannelArray<int> recPad {};
    ChannelArray<int> recStartRepeats {};
    ChannelArray<double> recLoopLength {};
    ChannelArray<std::atomic<std::int64_t>> recSamplesElapsed {};
    ChannelArray<TakeStore> takes;
    ChannelArray<double> recStartPhaseSec {};
    ChannelArray<bool> recStartBandPlaying {};
    /** Detached pad MIDI edits and take discards still running; the engine waits for 0. */
    std::atomic<int> padMidiEditsRunning { 0 };

    std::atomic<bool> masterRecording { false };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> masterWriter;
    std::mutex masterWriterLock;
    juce::File masterRecordFile;
    /** Where the running recording is written before it replaces masterRecordFile. */
    juce::File masterRecordTemporary;
};
} // namespace studio
