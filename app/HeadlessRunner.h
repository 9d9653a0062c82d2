// The program without window or web view: the same gateway and engine start-up, driven by a
// script of JSON lines instead of a page. Lets tests and users script the engines.
#pragma once
#include "app/ApplicationHost.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <istream>
#include <mutex>

class HeadlessRunner
{
public:
    HeadlessRunner() = default;

    /** Reads the script from `input` (one JSON object a line) and runs it; returns the exit code. */
    int run (std::istream& input);

private:
    void handleLine (const juce::String& line);
    void callOnMessageThread (juce::var id, juce::String function, juce::Array<juce::var> args);
    void printLine (const juce::String& text);

    ApplicationHost host;
    std::atomic<int> outstanding { 0 };
    std::mutex outputLock;
};
