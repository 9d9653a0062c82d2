// The window's one content component: owns both engines, the web view and the native gateway,
// and runs the start-up and shutdown order of the program.
#pragma once
#include "bridge/NativeGateway.h"
#include "studio/StudioEngine.h"
#include "bridge/WebResource.h"
#include "bridge/webview/WebBrowserComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <optional>

class DawEngine;

class MainComponent final : public juce::Component, private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void buildWebView();
    std::optional<qorweb::Resource> provideResource (const juce::String& path) const;

    std::unique_ptr<StudioEngine> studio;
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool bridgePool { 1 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<qorweb::WebBrowserComponent> webView;
    std::unique_ptr<juce::FileChooser> pickChooser;
    std::unique_ptr<juce::FileChooser> saveChooser;
    juce::String webRoot;
    float levelHold = 0.0f;
    bool armed = false;
    int hardwareTick = 0;
    juce::String lastDawStatus;
    int dawStatusSkips = 0;
    juce::String instrumentLabel;

    qorbridge::NativeGateway gateway { { studio, daw, bridgePool, alive, pickChooser, saveChooser, armed } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
