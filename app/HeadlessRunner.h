// The program without window or web view: the same gateway and engine start-up, driven by a
// script of JSON lines instead of a page. Lets tests and users script the engines.
#pragma once
#include "bridge/NativeGateway.h"
#include "studio/StudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <mutex>

class DawEngine;

class HeadlessRunner
{
public:
    HeadlessRunner();
    ~HeadlessRunner();

    /** Reads the script from `input` (one JSON object a line) and runs it; returns the exit code. */
    int run (std::istream& input);

private:
    void handleLine (const juce::String& line);
    void callOnMessageThread (juce::var id, juce::String function, juce::Array<juce::var> args);
    void printLine (const juce::String& text);

    std::unique_ptr<StudioEngine> studio;
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool bridgePool { 1 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pickChooser;
    std::unique_ptr<juce::FileChooser> saveChooser;
    bool armed = false;

    qorbridge::NativeGateway gateway { { studio, daw, bridgePool, alive, pickChooser, saveChooser, armed } };

    std::atomic<int> outstanding { 0 };
    std::mutex outputLock;
};
