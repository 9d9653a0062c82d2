// The window's one content component: the application host, and around it what only a window
// has: the web view with its resource provider, and the telemetry timer.
#pragma once
#include "app/ApplicationHost.h"
#include "app/QuitRequest.h"
#include "bridge/Telemetry.h"
#include "bridge/WebResource.h"
#include "bridge/webview/WebBrowserComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>

class MainComponent final : public juce::Component, private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The window is to close: the page decides, then the application quits. */
    void requestQuit() { quitRequest.request(); }

private:
    void timerCallback() override;
    void buildWebView();
    std::optional<qorweb::Resource> provideResource (const juce::String& path) const;

    std::unique_ptr<ApplicationHost> host;
    std::unique_ptr<qorweb::WebBrowserComponent> webView;
    juce::String webRoot;
    qorbridge::Telemetry telemetry;
    QuitRequest quitRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
