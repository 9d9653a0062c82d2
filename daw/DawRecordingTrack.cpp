// A track's MIDI capture: the notes played into it while armed, kept under the capture lock.
#include "daw/DawTrack.h"

#include <algorithm>

namespace
{
/** Room for a long take before the list has to grow. */
constexpr size_t reservedCaptureEvents = 1024;
} // namespace

void DawTrack::captureNote (double timeBeats, int note, int velocity, bool noteOn)
{
    const std::lock_guard<std::mutex> lock (captureLock);
    // Checked under the lock, so nothing lands after a stop or a cancel took the list.
    if (! captureArmed.load())
        return;
    capturedEvents.push_back ({ timeBeats, std::clamp (note, 0, 127), noteOn ? std::clamp (velocity, 1, 127) : 1, noteOn });
}

void DawTrack::armCapture()
{
    const std::lock_guard<std::mutex> lock (captureLock);
    capturedEvents.clear();
    capturedEvents.reserve (reservedCaptureEvents);
    captureArmed = true;
}

void DawTrack::cancelCapture()
{
    const std::lock_guard<std::mutex> lock (captureLock);
    captureArmed = false;
    capturedEvents.clear();
}

std::vector<DawCapturedEvent> DawTrack::takeCapture()
{
    const std::lock_guard<std::mutex> lock (captureLock);
    captureArmed = false;
    return std::exchange (capturedEvents, {});
}
