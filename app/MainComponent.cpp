#include "app/MainComponent.h"

#include "bridge/AppFolders.h"
#include "bridge/ResourceProvider.h"
#include "bridge/StartupTrace.h"

namespace
{
const juce::Colour backgroundColour (0xff0d0d14);
}

MainComponent::MainComponent()
    : quitRequest ([this] { webView->emitEventIfBrowserIsVisible ("qor_quit_request", juce::var()); },
                   [] { juce::JUCEApplicationBase::quit(); })
{
    // The page first: WebKit starts its web process and loads the page while the engines start on
    // a thread of their own, instead of after them. The page's calls reach the host only from the
    // message loop, so the host exists before the first; those that need the engines wait for them.
    // Sized before the view exists, so the page's first layout already has the window's size.
    setSize (1180, 860);
    webRoot = findWebRoot();
    buildWebView();
    host = std::make_unique<ApplicationHost> (qorbridge::CommandTables {}, ApplicationHost::EngineStart::inBackground);
    startTimer (qorbridge::Telemetry::periodMs);
}

MainComponent::~MainComponent()
{
    stopTimer();
    host->stopBackgroundWork();
    webView.reset();
    // The host goes last: it releases the timeline engine, then the studio engine.
    host.reset();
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
    telemetry.tick (host->getTelemetrySource(), [this] (const juce::Identifier& event, const juce::var& payload) {
        if (qorbridge::startup::traceEnabled() && event.toString() == "qor_daw_status" && webView->isShowing())
            qorbridge::startup::traceStep ("first status event");
        webView->emitEventIfBrowserIsVisible (event, payload);
    });
}

std::optional<qorweb::Resource> MainComponent::provideResource (const juce::String& path) const
{
    qorbridge::startup::traceStep ("page served");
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
                qorbridge::startup::traceStep ("bridge booted (first call from the page)");
                host->getGateway().invoke (name, args, std::move (completion));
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
    qorbridge::startup::traceStep ("web view created");
    addAndMakeVisible (*webView);
    webView->setBounds (getLocalBounds());
    webView->goToURL (qorweb::WebBrowserComponent::getResourceProviderRoot());
    qorbridge::startup::traceStep ("page requested");
}
