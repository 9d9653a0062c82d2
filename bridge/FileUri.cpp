/*
 * Turns the page's file texts into juce::File objects and back; only fromUri decodes escapes.
 */
#include "bridge/FileUri.h"

namespace qorfs
{
juce::File fromUri (const juce::String& text)
{
    auto path = text.startsWithIgnoreCase ("file://") ? text.substring (7) : text;
    path = juce::URL::removeEscapeChars (path);
    // Repeated until none remain, because one pass turns "/a///b" into "/a//b", not "/a/b".
    while (path.contains ("//"))
        path = path.replace ("//", "/");
    return juce::File (path);
}

juce::String toUri (const juce::File& file)
{
    return "file://" + file.getFullPathName();
}
} // namespace qorfs
