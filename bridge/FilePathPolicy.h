// Where file commands may change things: only inside the program's three base folders
// (documents, cache, bundle), judged on the path the file system will really reach after ".."
// and symbolic links. Reading is not confined; the page reads files the user picked anywhere.
#pragma once
#include "audio/ResolvedPaths.h"

#include <juce_core/juce_core.h>
#include <optional>

namespace qorfs
{
/** The folders the page's file module knows, and their resolved forms for confinement checks. */
class FileScope
{
public:
    /** `assetsPath` is the bundle folder's full path. Creates the documents folder when missing. */
    explicit FileScope (const juce::String& assetsPath);

    const juce::File& documents() const { return documentsFolder; }
    const juce::File& cache() const { return cacheFolder; }
    const juce::File& bundle() const { return bundleFolder; }

    /** Strictly inside a base folder, or (when `baseItselfAllowed`) one of them. */
    bool mayChange (const juce::File& target, bool baseItselfAllowed) const;

    /** The reply text for a target refused by mayChange. */
    static juce::String refusal (const juce::File& target);

private:
    juce::File documentsFolder, cacheFolder, bundleFolder;
    juce::StringArray resolvedBases;
};

using audio::resolvedPath;

/** True when `inner` resolves to `outer` or to something below it. */
bool isSameOrInside (const juce::File& inner, const juce::File& outer);
} // namespace qorfs
