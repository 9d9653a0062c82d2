// GLib main context integration with the JUCE event loop. Each pump dispatches what is ready,
// then re-registers exactly the descriptors GLib asked for and arms the timer for its nearest
// timeout. The pump lives until JUCE shuts down: WebKit keeps needing it after a view closes.
#include "bridge/webview/GlibPump.h"

#include "bridge/webview/GtkToolkit.h"

namespace qorweb
{
namespace
{
// Enough to drain a burst of IPC replies in one go without starving JUCE's own messages.
constexpr int maxRoundsPerPump = 8;
} // namespace

GlibPump* GlibPump::instance = nullptr;

void GlibPump::schedule()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (instance == nullptr)
        instance = new GlibPump();

    instance->triggerAsyncUpdate();
}

GlibPump::~GlibPump()
{
    watchDescriptors ({});
    stopTimer();
    cancelPendingUpdate();
    instance = nullptr;
}

void GlibPump::pump()
{
    if (pumping)   // a callback inside GLib ran a nested JUCE loop: pump again once it unwinds
    {
        triggerAsyncUpdate();
        return;
    }

    pumping = true;
    const auto wait = gtkside::dispatchReadyGlibWork (maxRoundsPerPump);
    pumping = false;

    std::map<int, short> wanted;

    for (const auto& [fd, events] : wait.fds)
        wanted[fd] = events;

    watchDescriptors (wanted);

    if (wait.timeoutMs == 0)
    {
        stopTimer();
        triggerAsyncUpdate();
    }
    else if (wait.timeoutMs > 0)
    {
        startTimer (wait.timeoutMs);
    }
    else
    {
        stopTimer();
    }
}

void GlibPump::watchDescriptors (const std::map<int, short>& wanted)
{
    for (auto it = watched.begin(); it != watched.end();)
    {
        const auto keep = wanted.find (it->first);

        if (keep != wanted.end() && keep->second == it->second)
        {
            ++it;
            continue;
        }

        juce::LinuxEventLoop::unregisterFdCallback (it->first);
        it = watched.erase (it);
    }

    for (const auto& [fd, events] : wanted)
    {
        if (watched.count (fd) != 0)
            continue;

        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { pump(); }, events);
        watched[fd] = events;
    }
}

void GlibPump::timerCallback()
{
    stopTimer();
    pump();
}

void GlibPump::handleAsyncUpdate()
{
    pump();
}
} // namespace qorweb
