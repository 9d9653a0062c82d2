// The program without window or web view: the same gateway and engine start-up, driven by a
// script of JSON lines instead of a page, and the same telemetry, whose events it prints as JSON
// lines beside the replies. Lets tests and users script the engines.
#pragma once
#include "app/ApplicationHost.h"
#include "bridge/Telemetry.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <istream>
#include <mutex>

class HeadlessRunner : private juce::Timer
{
public:
    HeadlessRunner() = default;
    ~HeadlessRunner() override;

    /** Reads the script from `input` (one JSON object a line) and runs it; returns the exit code. */
    int run (std::istream& input);

private:
    void handleLine (const juce::String& line);
    void callOnMessageThread (juce::var id, juce::String function, juce::Array<juce::var> args);
    void printLine (const juce::String& text);
    /** The telemetry tick: what a page would receive is printed instead. */
    void timerCallback() override;

    ApplicationHost host;
    qorbridge::Telemetry telemetry;
    std::atomic<int> outstanding { 0 };
    std::mutex outputLock;
};
