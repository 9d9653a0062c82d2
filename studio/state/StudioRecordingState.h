// What the studio engine records: note takes per channel (captured by the audio thread into the
// take, sealed by the message thread under renderLock) and the master recording (written by the
// audio thread through a threaded writer on the recorder thread).
#pragma once

#include "studio/state/StudioDimensions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace studio
{
struct RecordingState
{
    ChannelArray<std::atomic<bool>> recActive {};
    ChannelArray<std::atomic<bool>> recOverdub {};
    ChannelArray<int> recPad {};
    ChannelArray<int> recStartRepeats {};
    ChannelArray<double> recLoopLength {};
    ChannelArray<juce::MidiMessageSequence> recSequence;
    ChannelArray<std::atomic<std::int64_t>> recSamplesElapsed {};

    std::atomic<bool> masterRecording { false };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> masterWriter;
    juce::File masterRecordFile;
};
} // namespace studio
