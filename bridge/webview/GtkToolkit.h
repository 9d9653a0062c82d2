// The process-wide GTK side of the web view: starting GTK once and running whatever work GLib's
// default main context has ready. Plain C++ interface, so JUCE code can drive it without seeing
// GTK or X11 declarations.
#pragma once
#include <utility>
#include <vector>

namespace qorweb::gtkside
{
/** Starts GTK (X11 backend, process locale untouched) the first time it is called; later calls
    return the first answer. When there is no display it logs one line and answers false. */
bool initialiseToolkit();

/** What GLib wants to wait for before it has more work: descriptors with their poll() event
    masks, and a timeout in milliseconds (-1 = none, 0 = work is ready now). */
struct GlibWaitSet
{
    std::vector<std::pair<int, short>> fds;
    int timeoutMs = -1;
};

/** Dispatches the default main context's ready sources without blocking, for at most maxRounds
    rounds, and answers what to wait for next. Must run on the thread that started GTK. */
GlibWaitSet dispatchReadyGlibWork (int maxRounds);
} // namespace qorweb::gtkside
