// Finding a region's sample file among the known extensions, next to the instrument or under the
// fallback root.
#include "sampler/SFZLoader.h"
#include "sampler/WholeFileReads.h"

namespace sfzsamplefiles
{
namespace
{
const juce::StringArray& knownExtensions()
{
    static const juce::StringArray list { "ogg", "wav", "flac", "m4a", "aif", "aiff", "mp3" };
    return list;
}

juce::File existingFile (const juce::String& stem, const juce::String& ext)
{
    const juce::File candidate (stem + "." + ext);
    return wholefile::isRegularFile (candidate) ? candidate : juce::File();
}
} // namespace

Search findSampleFile (const juce::String& sampleName, const juce::String& currentDirectory,
                       const juce::File& fallbackRoot)
{
    juce::String baseName = sampleName;
    juce::StringArray extensions;

    // The text after the last dot counts as an extension only when it is a known one, compared
    // ignoring case; for "piano.wav" the base becomes "piano" and "wav" is tried first, while
    // "piano.v2" keeps the whole name as its base.
    const int dot = sampleName.lastIndexOfChar ('.');
    const auto ext = dot >= 0 ? sampleName.substring (dot + 1) : sampleName;
    if (knownExtensions().contains (ext, true))
    {
        baseName = sampleName.substring (0, juce::jmax (dot, 0));
        extensions.add (ext);
    }
    for (const auto& known : knownExtensions())
        if (! extensions.contains (known, true))
            extensions.add (known);

    const auto localStem = currentDirectory + "/" + baseName;
    const auto fallbackStem = fallbackRoot.getFullPathName() + "/" + baseName;

    Search search;
    // Each extension is tried beside the instrument before the fallback root, so an earlier
    // extension under the fallback root wins over a later one beside the instrument.
    for (const auto& e : extensions)
    {
        if (auto f = existingFile (localStem, e); f != juce::File())
            return { f, {}, {} };
        // A default juce::File stands for no fallback root, so only the local stems are tried.
        if (fallbackRoot == juce::File())
            continue;
        if (auto f = existingFile (fallbackStem, e); f != juce::File())
            return { f, {}, {} };
    }

    // When nothing is found, both patterns list every tried extension in order, e.g.
    // "dir/piano.[wav|ogg|flac|m4a|aif|aiff|mp3]".
    const auto listText = ".[" + extensions.joinIntoString ("|") + "]";
    search.localPattern = localStem + listText;
    search.fallbackPattern = fallbackStem + listText;
    return search;
}
} // namespace sfzsamplefiles
