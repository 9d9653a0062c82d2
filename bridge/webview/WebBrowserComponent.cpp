// The component itself: builds the WebKit host behind the GTK/JUCE boundary, embeds its plug
// through XEmbed, and routes requests, page messages and events.
#include "bridge/webview/WebBrowserComponent.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "bridge/webview/GlibPump.h"
#include "bridge/webview/GtkToolkit.h"
#include "bridge/webview/GtkWebViewHost.h"
#include "bridge/webview/PageScript.h"
#include "bridge/webview/ResourcePath.h"

namespace qorweb
{
struct WebBrowserComponent::Native
{
    std::unique_ptr<gtkside::WebViewHost> host;
    std::shared_ptr<PageChannel> channel;
    std::unique_ptr<juce::XEmbedComponent> embed;

    void runScript (const juce::String& script)
    {
        host->runScript (script.toStdString());
        GlibPump::schedule();
    }
};

namespace
{
std::function<std::optional<gtkside::ServedResource> (const std::string&)> makeRequestServer (ResourceProvider provider)
{
    return [provider = std::move (provider)] (const std::string& uri) -> std::optional<gtkside::ServedResource>
    {
        if (! provider)
            return std::nullopt;

        const auto path = providerPathForUri (juce::String::fromUTF8 (uri.c_str()));

        if (! path)
            return std::nullopt;

        auto resource = provider (*path);

        if (! resource)
            return std::nullopt;

        return gtkside::ServedResource { std::move (resource->data), resource->mimeType.toStdString() };
    };
}
} // namespace

WebBrowserComponent::WebBrowserComponent (const Options& options)
    : native (std::make_unique<Native>())
{
    // JUCE opens its own X connection (and sets its X error handlers) before GDK opens GTK's,
    // so GDK finds them in place whatever order the app creates windows and views in.
    juce::Desktop::getInstance().getDisplays();

    if (! gtkside::initialiseToolkit())
        return;

    auto* state = native.get();
    native->channel = std::make_shared<PageChannel> (options.getNativeFunctions(),
                                                     [state] (const juce::String& script) { state->runScript (script); });

    std::vector<std::string> scripts { buildPageScript (native->channel->getFunctionNames()).toStdString() };

    for (const auto& extra : options.getUserScripts())
        scripts.push_back (extra.toStdString());

    gtkside::WebViewCallbacks callbacks;
    callbacks.serveRequest = makeRequestServer (options.getResourceProvider());
    callbacks.receiveMessage = [state] (const std::string& text)
    {
        if (state->channel != nullptr)
            state->channel->receiveFromPage (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    };

    native->host = std::make_unique<gtkside::WebViewHost> (scripts, std::move (callbacks));

    native->embed = std::make_unique<juce::XEmbedComponent> (native->host->getPlugWindowId(), true, false);
    addAndMakeVisible (*native->embed);
    native->embed->setBounds (getLocalBounds());

    GlibPump::schedule();
}

WebBrowserComponent::~WebBrowserComponent()
{
    if (native->host == nullptr)
        return;

    // The embedder lets go of the plug's window before GTK destroys it.
    native->embed.reset();
    native->channel.reset();   // completions still held elsewhere now do nothing
    native->host.reset();
    GlibPump::schedule();
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    if (native->host == nullptr)
        return;

    native->host->loadUri (url.toStdString());
    GlibPump::schedule();
}

juce::String WebBrowserComponent::getResourceProviderRoot()
{
    return "juce://juce.backend/";
}

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    if (native->channel != nullptr && isShowing())
        native->channel->emitToPage (eventId.toString(), payload);
}

void WebBrowserComponent::resized()
{
    if (native->embed != nullptr)
        native->embed->setBounds (getLocalBounds());
}
} // namespace qorweb
