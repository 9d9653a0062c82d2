// The start-up trace: with the environment variable HALVORIN_STARTUP_TRACE set to anything but
// "" or "0", each step of the program's start prints one line on standard error with the time
// since the process started, e.g. "halvorin-startup:    412.3 ms  web view created". Plain C++
// (no JUCE), so the GTK side of the web view can trace too; safe from any thread.
#pragma once

namespace qorbridge::startup
{
/** Whether the trace is on (read once). */
bool traceEnabled();

/** Prints the step with its time; a step already printed is not printed again, so "first ..."
    steps can be traced from code that runs many times. Does nothing with the trace off. */
void traceStep (const char* step);
} // namespace qorbridge::startup
