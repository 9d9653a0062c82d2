/*
 * Builds the small {ok, error} reply object for file commands. An empty error string leaves the
 * error key out.
 */
#include "bridge/FileReply.h"

namespace qorfs
{
juce::var okObj (bool ok, const juce::String& error)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", ok);
    if (error.isNotEmpty())
        reply->setProperty ("error", error);
    return juce::var (reply);
}
} // namespace qorfs
