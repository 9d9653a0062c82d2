// Resolving a path the way the file system will: realpath on the part that exists, the rest
// applied by hand.
#include "audio/ResolvedPaths.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace audio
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
} // namespace audio
