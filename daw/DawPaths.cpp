// Page path cleaning and clip file resolution.
#include "daw/DawPaths.h"

// Loose lookup is shared with the studio engine; it is declared here rather than included so
// that this folder depends only on the shared layer that defines it.
juce::File findFileLoosely (const juce::String& pathText);

namespace dawpaths
{
juce::String cleanPagePath (const juce::String& text)
{
    auto path = juce::URL::removeEscapeChars (text.startsWithIgnoreCase ("file://") ? text.substring (7) : text);
    while (path.contains ("//"))
        path = path.replace ("//", "/");
    return path;
}

juce::File resolveAgainstRoot (const juce::String& rootPath, const juce::String& path)
{
    juce::File candidate;
    if (juce::File::isAbsolutePath (path))
        candidate = juce::File (path);
    else if (juce::File::isAbsolutePath (rootPath) && path.isNotEmpty())
        candidate = juce::File (rootPath).getChildFile (path);

    if (candidate.existsAsFile())
        return candidate;
    const auto loose = findFileLoosely (path);
    return loose.existsAsFile() ? loose : juce::File();
}
} // namespace dawpaths
