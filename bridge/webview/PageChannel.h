// The native end of the page protocol: runs the native functions the page invokes through
// "__juce__invoke" and sends their results back as "__juce__complete". No GTK here, so the
// protocol is testable without a display.
#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qorweb
{
using NativeFunctionCompletion = std::function<void (juce::var)>;
using NativeFunction = std::function<void (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)>;
using NamedNativeFunctions = std::vector<std::pair<juce::Identifier, NativeFunction>>;

class PageChannel : public std::enable_shared_from_this<PageChannel>
{
public:
    /** runScript evaluates a script in the current page. */
    PageChannel (NamedNativeFunctions functions, std::function<void (const juce::String&)> runScript);

    /** A message the page posted (JSON {eventId, payload}). Invocations run the named function
        with a completion that stays safe to call after this channel is gone (it does nothing
        then); anything else is ignored. */
    void receiveFromPage (const juce::String& messageText);

    void emitToPage (const juce::String& eventId, const juce::var& payload);

    juce::StringArray getFunctionNames() const;

private:
    void invoke (const juce::var& request);

    NamedNativeFunctions functions;
    std::function<void (const juce::String&)> runScript;
};
} // namespace qorweb
