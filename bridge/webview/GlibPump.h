// Drives GLib's default main context from the JUCE message thread: GLib's descriptors are
// watched by the JUCE event loop and its timeouts become a juce::Timer, so WebKit runs without
// a second loop and without a fixed-rate poll.
#pragma once
#include <juce_events/juce_events.h>

#include <map>

namespace qorweb
{
class GlibPump final : private juce::Timer,
                       private juce::AsyncUpdater,
                       private juce::DeletedAtShutdown
{
public:
    /** Asks for a pump soon; call after every call into GTK or WebKit. Creates the pump on first
        use (message thread only, after GTK has started). */
    static void schedule();

    ~GlibPump() override;

private:
    GlibPump() = default;

    void pump();
    void watchDescriptors (const std::map<int, short>& wanted);
    void timerCallback() override;
    void handleAsyncUpdate() override;

    std::map<int, short> watched;
    bool pumping = false;

    static GlibPump* instance;
};
} // namespace qorweb
