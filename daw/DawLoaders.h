// The timeline's loading machinery: the format manager that opens every audio file, the disk
// thread that reads clips ahead, the clip-load pool (2 threads: audio clip decoding, reversed
// copies) and the instrument pool (1 thread: track instruments).
// Threads: jobs are queued from the message thread. A job never holds a share of the engine
// (the last share must not be released on a pool thread); it checks the engine's weak pointer
// before it starts and the pool's exit signal while it runs, and the engine's destructor calls
// `shutdown` before its members go, which cancels running jobs and waits for them to end.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

struct DawLoaders
{
    static constexpr int clipLoadThreads = 2;
    static constexpr int instrumentThreads = 1;
    static constexpr int diskStopMs = 2000;

    DawLoaders();

    /** Removes queued jobs, signals running ones and waits for them however long they take (a
        job left running would use the engine's members after they are gone; clip decodes and
        instrument loads stop at the signal), then stops the disk thread. */
    void shutdown();

    /** True when the job running on the calling thread was asked to stop. */
    static bool currentJobShouldExit();

    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread diskThread { "QOR DAW Disk" };
    juce::ThreadPool clipLoadPool { clipLoadThreads };
    juce::ThreadPool instrumentPool { instrumentThreads };
};
