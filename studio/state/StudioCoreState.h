// The studio engine's shared machinery: the device host, formats, logs, locks, worker threads,
// work buffers and the device figures the callback reports.
// Threads: the logs are replaced by any thread under their locks; renderLock and fxLock are held
// by the message and loader threads while they swap sounds, sequences or chains, and only ever
// try-locked by the audio thread; the device's work buffers and `sampleRate` are sized/set at
// device start and otherwise touched by the audio thread alone; the render's work buffers belong
// to the render's thread.
#pragma once

#include "audio/AudioDeviceHost.h"
#include "audio/EffectChainSlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace studio
{
struct CoreState
{
    /** The program's one device manager and MIDI inputs (the timeline engine is its second callback). */
    AudioDeviceHost deviceHost;
    juce::AudioFormatManager formatManager;
    /** Catalog id → instrument file name without extension; filled once by the constructor. */
    std::map<int, juce::String> instrumentMap;

    // Locks.
    /** Held while a synthesiser's sounds or a sequence are swapped; the audio thread try-locks it. */
    std::mutex renderLock;
    /** Held while an effect chain or an effect parameter changes; the audio thread try-locks it. */
    std::mutex fxLock;
    /** The input, channel and pad chains, with the format they are prepared with. */
    EffectChainFamily chainFamily { fxLock };

    // Texts several threads replace.
    mutable std::mutex textLock;
    juce::String engineLog;
    juce::String rootPath;
    std::vector<std::string> loadedMidiInstruments;
    /** Guards midiLog; the MIDI thread writes it, so it must never wait long. */
    mutable juce::SpinLock midiLogLock;
    juce::String midiLog { juce::String::fromUTF8 ("A aguardar Controlador MIDI...") };

    // Device figures.
    double sampleRate = 44100.0;
    std::atomic<double> reportedSampleRate { 0.0 };
    std::atomic<int> reportedBlockSize { 0 };
    std::atomic<int> audioCycles { 0 };

    /** The format the first callbacks saw, stored by the audio thread for getEngineLog. */
    struct CallbackFormat
    {
        std::atomic<bool> reported { false };
        std::atomic<int> outputs { 0 }, inputs { 0 }, samples { 0 };
    };
    CallbackFormat callbackFormat;

    /** The callback's scratch: the mix, one channel's render and one monitored input. */
    struct WorkBuffers
    {
        juce::AudioBuffer<float> mix { 2, 0 };
        juce::AudioBuffer<float> channel { 2, 0 };
        juce::AudioBuffer<float> input { 1, 8192 };
    };
    /** Sized at device start, used by the device's blocks. */
    WorkBuffers deviceWork;
    /** Sized and used by an offline render alone, so a device start never resizes what a render
        is writing into. */
    WorkBuffers renderWork;
    /** The set the block being rendered uses: chosen at the top of each callback. */
    WorkBuffers* blockWork = &deviceWork;

    // Worker threads.
    std::atomic<bool> loaderBusy { false };
    /** Set once at shutdown: instrument loads stop between sample files. */
    std::atomic<bool> instrumentLoadsStopped { false };
    /** The last loading thread (instrument or MIDI file); only whoever holds loaderBusy touches it. */
    std::thread loaderThread;
    juce::TimeSliceThread recorderThread { "AudioRecorderThread" };
    juce::TimeSliceThread padDiskThread { "QOR Pad Disk" };
    juce::ThreadPool workerPool { 1 };
};
} // namespace studio
