#include "app/MainComponent.h"

#include "bridge/AppFolders.h"
#include "bridge/ResourceProvider.h"

namespace
{
const juce::Colour backgroundColour (0xff0d0d14);
}

MainComponent::MainComponent()
    : quitRequest ([this] { webView->emitEventIfBrowserIsVisible ("qor_quit_request", juce::var()); },
                   [] { juce::JUCEApplicationBase::quit(); })
{
    webRoot = findWebRoot();
    buildWebView();
    startTimer (qorbridge::Telemetry::periodMs);
    setSize (1180, 860);
}

MainComponent::~MainComponent()
{
    stopTimer();
    host.stopBackgroundWork();
    webView.reset();
    // The host, declared first, goes last: it releases the timeline engine, then the studio engine.
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void MainComponent::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
}

void MainComponent::timerCallback()
{
    if (webView == nullptr)
        return;

    // A hidden view drops the events; the counters still advance, so nothing piles up for later.
    telemetry.tick (host.getTelemetrySource(), [this] (const juce::Identifier& event, const juce::var& payload) {
        webView->emitEventIfBrowserIsVisible (event, payload);
    });
}

std::optional<qorweb::Resource> MainComponent::provideResource (const juce::String& path) const
{
    return qorbridge::provideResource (webRoot, path);
}

void MainComponent::buildWebView()
{
    auto options = qorweb::WebBrowserComponent::Options().withResourceProvider (
        [this] (const juce::String& path) { return provideResource (path); });

    for (const auto& name : qorbridge::NativeGateway::functionNames())
        options = options.withNativeFunction (
            juce::Identifier (name),
            [this, name] (const juce::Array<juce::var>& args, qorweb::NativeFunctionCompletion completion) {
                host.getGateway().invoke (name, args, std::move (completion));
            });

    // What only a window has: its close question and its title.
    options = options
                  .withNativeFunction ("qor_quit_answer",
                                       [this] (const juce::Array<juce::var>& args, qorweb::NativeFunctionCompletion completion) {
                                           quitRequest.answer (args.isEmpty() ? juce::String() : args.getReference (0).toString());
                                           completion (true);
                                       })
                  .withNativeFunction ("qor_window_title",
                                       [this] (const juce::Array<juce::var>& args, qorweb::NativeFunctionCompletion completion) {
                                           if (auto* window = getTopLevelComponent(); window != this && ! args.isEmpty())
                                               window->setName (args.getReference (0).toString());
                                           completion (true);
                                       });

    webView = std::make_unique<qorweb::WebBrowserComponent> (options);
    addAndMakeVisible (*webView);
    webView->goToURL (qorweb::WebBrowserComponent::getResourceProviderRoot());
}
