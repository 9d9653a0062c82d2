// Native call routing for the page. The result id is echoed back untouched, so the page may use
// any JSON value as its promise key.
#include "bridge/webview/PageChannel.h"

#include "audio/JsonGuard.h"
#include "bridge/webview/PageScript.h"

namespace qorweb
{
namespace
{
constexpr const char* invokeEvent = "__juce__invoke";
constexpr const char* completeEvent = "__juce__complete";

juce::var completionPayload (const juce::var& resultId, const juce::var& result)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("promiseId", resultId);
    object->setProperty ("result", result);
    return object;
}
} // namespace

PageChannel::PageChannel (NamedNativeFunctions functionsToUse, std::function<void (const juce::String&)> scriptRunner)
    : functions (std::move (functionsToUse)), runScript (std::move (scriptRunner))
{
}

void PageChannel::receiveFromPage (const juce::String& messageText)
{
    const auto message = qoraudio::parseJsonWithinLimits (messageText);

    if (message.getProperty ("eventId", {}).toString() == invokeEvent)
        invoke (message.getProperty ("payload", {}));
}

void PageChannel::invoke (const juce::var& request)
{
    const auto name = request.getProperty ("name", {}).toString();
    const auto resultId = request.getProperty ("resultId", {});

    juce::Array<juce::var> args;

    if (const auto* params = request.getProperty ("params", {}).getArray())
        args = *params;

    NativeFunctionCompletion completion = [weakSelf = weak_from_this(), resultId] (juce::var result)
    {
        if (auto self = weakSelf.lock())
            self->emitToPage (completeEvent, completionPayload (resultId, result));
    };

    for (const auto& [functionName, function] : functions)
    {
        if (functionName.toString() == name)
        {
            // Called through a copy: the function may destroy the component, and with it this channel.
            const auto call = function;
            call (args, std::move (completion));
            return;
        }
    }

    completion ({});
}

void PageChannel::emitToPage (const juce::String& eventId, const juce::var& payload)
{
    runScript (buildEmitScript (eventId, payload));
}

juce::StringArray PageChannel::getFunctionNames() const
{
    juce::StringArray names;

    for (const auto& entry : functions)
        names.add (entry.first.toString());

    return names;
}
} // namespace qorweb
