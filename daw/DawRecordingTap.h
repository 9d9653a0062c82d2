// Where the audio thread finds a running recording: the owning side (the message thread) starts
// and stops recordings, the audio thread pushes blocks. A busy flag taken by compare-and-swap
// hands the writer over: the audio thread skips a block when the flag is taken, the owning side
// spins for it, so a writer is never finished or destroyed while a block is being pushed to it.
#pragma once
#include "daw/DawRecordingWriter.h"

#include <atomic>
#include <memory>

class DawRecordingTap
{
public:
    DawRecordingTap() = default;
    /** A recording still running is completed. */
    ~DawRecordingTap() = default;

    /** Audio thread: pushes one block (one pointer per channel) to the running recording, if any.
        Never waits. */
    void write (const float* const* channels, int numSamples) noexcept;
    /** Audio thread: pushes a block of silence to the running recording, if any. */
    void writeSilence (int numSamples) noexcept;
    bool isRecording() const noexcept { return active.load() != nullptr; }

    /** Owning side: publishes next (null stops recording) and returns the previous writer, which
        the audio thread can no longer reach; finish it outside any lock the audio thread tries. */
    std::unique_ptr<DawRecordingWriter> replace (std::unique_ptr<DawRecordingWriter> next);

private:
    std::unique_ptr<DawRecordingWriter> owned;
    std::atomic<DawRecordingWriter*> active { nullptr };
    std::atomic<int> busy { 0 };

    JUCE_DECLARE_NON_COPYABLE (DawRecordingTap)
};
