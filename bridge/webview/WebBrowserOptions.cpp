// The builder methods of WebBrowserComponent::Options.
#include "bridge/webview/WebBrowserComponent.h"

namespace qorweb
{
using Options = WebBrowserComponent::Options;

Options Options::withResourceProvider (ResourceProvider provider) const
{
    // Each builder returns an altered copy and leaves the original untouched, so calls chain as
    // value updates.
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

Options Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;

    // A name already registered keeps its position, so the page's announced order follows first
    // registration.
    for (auto& entry : copy.nativeFunctions)
    {
        if (entry.first == name)
        {
            entry.second = std::move (function);
            return copy;
        }
    }

    // An unseen name goes last.
    copy.nativeFunctions.emplace_back (name, std::move (function));
    return copy;
}

Options Options::withUserScript (const juce::String& script) const
{
    auto copy = *this;
    copy.userScripts.add (script);
    return copy;
}
} // namespace qorweb
