// Starts GTK once per process and runs GLib's default main context one non-blocking step at a
// time, so the JUCE message loop can own the waiting (see GlibPump).
#include "bridge/webview/GtkToolkit.h"

#include "bridge/StartupTrace.h"

#include <gtk/gtk.h>
#include <poll.h>

#include <cstdio>

namespace qorweb::gtkside
{
bool initialiseToolkit()
{
    static const bool started = []
    {
        gdk_set_allowed_backends ("x11");
        gtk_disable_setlocale();

        if (gtk_init_check (nullptr, nullptr))
        {
            qorbridge::startup::traceStep ("GTK initialised");
            return true;
        }

        std::fprintf (stderr, "webview: GTK could not open the display; the web view stays empty\n");
        std::fflush (stderr);
        return false;
    }();

    return started;
}

namespace
{
// Asks the context which descriptors to poll, growing the buffer until they all fit.
int queryPollFds (GMainContext* context, int maxPriority, int& timeoutMs, std::vector<GPollFD>& fds)
{
    for (;;)
    {
        const auto needed = g_main_context_query (context, maxPriority, &timeoutMs,
                                                  fds.data(), static_cast<int> (fds.size()));

        if (needed <= static_cast<int> (fds.size()))
            return needed;

        fds.resize (static_cast<size_t> (needed));
    }
}

GlibWaitSet toWaitSet (const std::vector<GPollFD>& fds, int count, int timeoutMs)
{
    GlibWaitSet wait;
    wait.timeoutMs = timeoutMs;

    for (int i = 0; i < count; ++i)
    {
        const auto fd = fds[static_cast<size_t> (i)].fd;
        const auto events = static_cast<short> (fds[static_cast<size_t> (i)].events);
        bool merged = false;

        for (auto& entry : wait.fds)
            if (entry.first == fd)
            {
                entry.second = static_cast<short> (entry.second | events);
                merged = true;
            }

        if (! merged)
            wait.fds.emplace_back (fd, events);
    }

    return wait;
}
} // namespace

GlibWaitSet dispatchReadyGlibWork (int maxRounds)
{
    auto* context = g_main_context_default();

    if (! g_main_context_acquire (context))
        return { {}, 1 };   // another thread owns the context for now: look again shortly

    static std::vector<GPollFD> fds (16);
    GlibWaitSet wait { {}, 0 };

    for (int round = 0; round < maxRounds; ++round)
    {
        gint maxPriority = 0;
        g_main_context_prepare (context, &maxPriority);

        gint timeoutMs = -1;
        const auto count = queryPollFds (context, maxPriority, timeoutMs, fds);

        // Fill in the ready flags without waiting; the JUCE loop does the waiting.
        ::poll (reinterpret_cast<pollfd*> (fds.data()), static_cast<nfds_t> (count), 0);

        if (! g_main_context_check (context, maxPriority, fds.data(), count))
        {
            wait = toWaitSet (fds, count, timeoutMs);
            break;
        }

        g_main_context_dispatch (context);
        wait = { {}, 0 };   // still busy after the last round: come back at once
    }

    g_main_context_release (context);
    return wait;
}
} // namespace qorweb::gtkside
