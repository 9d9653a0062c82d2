// How the page names files: "file://" URIs (or bare paths) with percent escapes, as its mobile
// file module did. The one place where such a text becomes a juce::File.
#pragma once
#include <juce_core/juce_core.h>

namespace qorfs
{
/** Drops a leading "file://" (any case), decodes percent escapes once, collapses "//" and parses
    the rest as an absolute path. An empty text gives juce::File(). */
juce::File fromUri (const juce::String& text);

/** "file://" followed by the file's full path, as the page's module reports locations. */
juce::String toUri (const juce::File& file);
} // namespace qorfs
