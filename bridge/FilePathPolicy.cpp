#include "bridge/FilePathPolicy.h"

#include "bridge/QorPaths.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace qorfs
{
namespace
{
bool pathExistsWithoutFollowing (const juce::String& path)
{
    struct stat info;
    return lstat (path.toRawUTF8(), &info) == 0;
}

std::optional<juce::String> realPathOf (const juce::String& existing)
{
    char buffer[PATH_MAX];
    if (realpath (existing.toRawUTF8(), buffer) == nullptr)
        return std::nullopt;
    return juce::String::fromUTF8 (buffer);
}

bool isSameOrBelow (const juce::String& path, const juce::String& base)
{
    return path == base || path.startsWith (base == "/" ? base : base + "/");
}
} // namespace

std::optional<juce::String> resolvedPath (const juce::File& file)
{
    auto existing = file.getFullPathName();
    if (existing.isEmpty())
        return std::nullopt;

    // Walk up to the deepest part that exists (a dangling link counts as existing, and realpath
    // then refuses it: where such a link leads is exactly what must not be guessed).
    juce::StringArray missing;
    while (! pathExistsWithoutFollowing (existing))
    {
        const juce::File current (existing);
        const auto parent = current.getParentDirectory().getFullPathName();
        if (parent == existing)
            return std::nullopt;
        missing.insert (0, current.getFileName());
        existing = parent;
    }

    auto resolved = realPathOf (existing);
    if (! resolved)
        return std::nullopt;

    juce::StringArray parts;
    parts.addTokens (*resolved, "/", {});
    parts.removeEmptyStrings();
    for (const auto& part : missing)
    {
        if (part == "..")
            parts.removeRange (parts.size() - 1, 1);
        else if (part != "." && part.isNotEmpty())
            parts.add (part);
    }
    return "/" + parts.joinIntoString ("/");
}

bool isSameOrInside (const juce::File& inner, const juce::File& outer)
{
    const auto innerPath = resolvedPath (inner);
    const auto outerPath = resolvedPath (outer);
    return innerPath && outerPath && isSameOrBelow (*innerPath, *outerPath);
}

FileScope::FileScope (const juce::String& assetsPath)
    : documentsFolder (documentsDir()),
      cacheFolder (documentsFolder.getChildFile ("cache")),
      bundleFolder (juce::File::isAbsolutePath (assetsPath) ? juce::File (assetsPath) : juce::File())
{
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
