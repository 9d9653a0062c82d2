// The one cleaner of paths that come from the page, and the "file://" address built from a file.
// A path is cleaned exactly once: whoever receives it from the page cleans it, and code handed an
// already cleaned path only tidies its slashes, so a file name holding "%20" keeps it.
#pragma once
#include <juce_core/juce_core.h>

namespace audio
{
/** A page path as a full path: a leading "file://" (any case) dropped, percent escapes decoded
    once, every "//" collapsed. */
juce::String cleanPagePath (const juce::String& pageText);

/** A path that was already cleaned: only "//" collapsed. No escape is decoded again. */
juce::String tidyCleanedPath (const juce::String& cleanedPath);

/** The page text that cleanPagePath reads back as exactly `file`'s full path: its "%" and "+"
    escaped, so a judged path reaches an engine that cleans page paths unchanged. */
juce::String pageTextFor (const juce::File& file);

/** "file://" + the full path, backslashes turned into "/", with a leading "/". */
juce::String fileUrlFor (const juce::File& file);
} // namespace audio
