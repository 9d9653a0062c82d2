// Page path cleaning and clip file resolution.
#include "daw/DawPaths.h"

#include "audio/LooseFileResolver.h"
#include "sampler/WholeFileReads.h"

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

    // Devices and FIFOs exist as files too, but a decoder would read them forever.
    if (wholefile::isRegularFile (candidate))
        return candidate;
    const auto loose = findFileLoosely (path);
    return wholefile::isRegularFile (loose) ? loose : juce::File();
}
} // namespace dawpaths
