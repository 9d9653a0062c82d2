// What the live-pads export adds to the studio engine's state: the flag that tells the callback a
// render thread, not the device, is calling it, and the device change a running export holds back.
// `offlineRender` is written by the export's thread only while the engine is detached from the
// device, so the device thread never sees it set. `deviceChangeLock` is held by the message thread
// while it changes the device and by the export's thread while it takes the engine off the device
// or gives it back, so the two never interleave.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace studio
{
/** Runs a function on the message thread soon after any thread asks; nothing once destroyed. */
class MessageThreadCall : private juce::AsyncUpdater
{
public:
    explicit MessageThreadCall (std::function<void()> toRun) : run (std::move (toRun)) {}
    ~MessageThreadCall() override { cancelPendingUpdate(); }

    void post() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override { run(); }
    const std::function<void()> run;
};

/** An input/output pair asked for by the page. */
struct RoutingRequest
{
    juce::String input, output;
};

struct ExportState
{
    explicit ExportState (std::function<void()> applyDeferredRouting) : deferredRoutingCall (std::move (applyDeferredRouting)) {}

    /** Set while an offline render drives the callback: it then waits for its locks and readers
        instead of skipping a block, since nobody is listening in real time. */
    std::atomic<bool> offlineRender { false };

    std::mutex deviceChangeLock;
    /** The last routing asked for while an export ran (under deviceChangeLock). */
    std::optional<RoutingRequest> deferredRouting;
    /** Applies deferredRouting once the export that held it back has ended. */
    MessageThreadCall deferredRoutingCall;
};
} // namespace studio
