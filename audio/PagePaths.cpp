// Page path cleaning and "file://" addresses.
#include "audio/PagePaths.h"

namespace audio
{
juce::String tidyCleanedPath (const juce::String& cleanedPath)
{
    auto path = cleanedPath;
    // Repeated because one pass can leave a double slash: "a////b" becomes "a//b", then "a/b".
    while (path.contains ("//"))
        path = path.replace ("//", "/");
    return path;
}

juce::String cleanPagePath (const juce::String& pageText)
{
    const auto withoutScheme = pageText.startsWithIgnoreCase ("file://") ? pageText.substring (7) : pageText;
    return tidyCleanedPath (juce::URL::removeEscapeChars (withoutScheme));
}

juce::String pageTextFor (const juce::File& file)
{
    // "%" is escaped before "+" so the "%" of "%2B" is not escaped again.
    return file.getFullPathName().replace ("%", "%25").replace ("+", "%2B");
}

juce::String fileUrlFor (const juce::File& file)
{
    auto path = file.getFullPathName().replaceCharacter ('\\', '/');
    if (! path.startsWithChar ('/'))
        path = "/" + path;
    return "file://" + path;
}
} // namespace audio
