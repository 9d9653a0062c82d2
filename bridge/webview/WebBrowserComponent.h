// A web view component with a resource provider, named native functions and events to the page,
// on JUCE 7 under Linux (WebKitGTK embedded through XEmbed). Everything, callbacks included,
// runs on the JUCE message thread.
#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "bridge/WebResource.h"
#include "bridge/webview/PageChannel.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qorweb
{
/** Receives the request's path with its query ("/", "/index.html", "/app.js?v=3"); no value
    answers 404. */
using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

class WebBrowserComponent : public juce::Component
{
public:
    class Options
    {
    public:
        Options withResourceProvider (ResourceProvider provider) const;
        /** Functions are announced to the page in registration order; registering a name again
            replaces its function in place. */
        Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
        /** An extra script run at document start in the top frame, after the bridge object. */
        Options withUserScript (const juce::String& script) const;

        const ResourceProvider& getResourceProvider() const { return resourceProvider; }
        const NamedNativeFunctions& getNativeFunctions() const { return nativeFunctions; }
        const juce::StringArray& getUserScripts() const { return userScripts; }

    private:
        ResourceProvider resourceProvider;
        NamedNativeFunctions nativeFunctions;
        juce::StringArray userScripts;
    };

    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    void goToURL (const juce::String& url);

    static juce::String getResourceProviderRoot();

    /** Sends an event to the page's listeners; dropped while the component is not showing. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    void resized() override;

private:
    struct Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};
} // namespace qorweb
