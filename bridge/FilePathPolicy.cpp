/*
 * Decides whether a file command may change a path by comparing resolved path strings. FileScope
 * resolves its three base folders once, in its constructor, and mayChange resolves the target on
 * each call. A target passes only if it lies strictly below a base, or equals one when that is
 * allowed. isSameOrInside applies the same slash-bounded prefix rule to any two files.
 */
#include "bridge/FilePathPolicy.h"

#include "bridge/QorPaths.h"

namespace qorfs
{
namespace
{
bool isSameOrBelow (const juce::String& path, const juce::String& base)
{
    // The added "/" keeps "/a/bc" from counting as inside "/a/b". A base of "/" already ends in a
    // slash, so it is used as is.
    return path == base || path.startsWith (base == "/" ? base : base + "/");
}
} // namespace

bool isSameOrInside (const juce::File& inner, const juce::File& outer)
{
    const auto innerPath = resolvedPath (inner);
    const auto outerPath = resolvedPath (outer);
    // If either path fails to resolve, the answer is false.
    return innerPath && outerPath && isSameOrBelow (*innerPath, *outerPath);
}

FileScope::FileScope (const juce::String& assetsPath)
    : documentsFolder (documentsDir()),
      cacheFolder (documentsFolder.getChildFile ("cache")),
      bundleFolder (juce::File::isAbsolutePath (assetsPath) ? juce::File (assetsPath) : juce::File())
{
    // A base that does not resolve is left out of resolvedBases, so it can grant no change.
    for (const auto& base : { documentsFolder, cacheFolder, bundleFolder })
        if (auto resolved = resolvedPath (base))
            resolvedBases.add (*resolved);
}

bool FileScope::mayChange (const juce::File& target, bool baseItselfAllowed) const
{
    const auto resolved = resolvedPath (target);
    if (! resolved)
        return false;

    for (const auto& base : resolvedBases)
    {
        // The root can never be a base: confining to "/" would confine nothing.
        if (base == "/")
            continue;
        // With base "/u/Docs", the target "/u/Docs" passes only when baseItselfAllowed is set.
        // "/u/Docs/a" passes, and "/u/DocsOld" fails because the prefix must end at a slash.
        if (*resolved == base ? baseItselfAllowed : resolved->startsWith (base + "/"))
            return true;
    }
    return false;
}

juce::String FileScope::refusal (const juce::File& target)
{
    return "fora das pastas do programa: " + target.getFullPathName();
}
} // namespace qorfs
