// Serves the page's files from the web root, inserting the path globals and the bridge script
// into every HTML document, or a fixed page when the web root is missing.
#pragma once
#include "bridge/WebResource.h"
#include <optional>

namespace qorbridge
{
/** Answers one request of the page. `path` is the request path as the web view gives it. */
std::optional<qorweb::Resource> provideResource (const juce::String& webRoot, const juce::String& path);

/** The globals script followed by the bridge script, as inserted after <head>. */
juce::String buildHeadInsertion();

/** `html` with the insertion placed after the first "<head>" (any case), or in front when absent. */
juce::String insertIntoHtml (const juce::String& html, const juce::String& insertion);

/** The page shown for every request when the web root is missing. */
juce::String missingFolderPage();

/** MIME type for a file extension given with its dot, compared in lower case. */
juce::String mimeTypeForExtension (const juce::String& extensionWithDot);
} // namespace qorbridge
