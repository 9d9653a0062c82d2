// What the live-pads export adds to the studio engine's state: the flag that tells the callback a
// render thread, not the device, is calling it. Written by the export's thread only while the
// engine is detached from the device, so the device thread never sees it set.
#pragma once

#include <atomic>

namespace studio
{
struct ExportState
{
    /** Set while an offline render drives the callback: it then waits for its locks and readers
        instead of skipping a block, since nobody is listening in real time. */
    std::atomic<bool> offlineRender { false };
};
} // namespace studio
