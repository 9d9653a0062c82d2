// Turning the URI of a "juce:" request into the path handed to the resource provider.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace qorweb
{
/** The path part of the URI, percent-decoded, followed by its query as sent ("/app.js?v=3");
    the fragment is dropped and an empty path becomes "/". No value when the decoded path is
    not valid UTF-8, holds a NUL or climbs with a ".." segment: such a request is answered 404
    without asking the provider. */
std::optional<juce::String> providerPathForUri (const juce::String& uri);
} // namespace qorweb
