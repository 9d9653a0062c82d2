// Paths the page hands to the timeline: cleaning a page path once, and finding a clip's file
// under the root folder or by loose lookup. Safe on any thread except the audio thread.
#pragma once
#include <juce_core/juce_core.h>

namespace dawpaths
{
/** A page path as a plain path: a leading "file://" (any case) dropped, percent escapes decoded
    once, every "//" collapsed to "/". */
juce::String cleanPagePath (const juce::String& text);

/** The existing file that path names: an absolute path as it stands, else the child of the
    root folder; when that is not an existing file, loose lookup of path. An empty File when
    nothing matches (folders never do). */
juce::File resolveAgainstRoot (const juce::String& rootPath, const juce::String& path);
} // namespace dawpaths
