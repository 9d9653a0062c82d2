#include "bridge/DawCommandPaths.h"

#include "audio/PagePaths.h"
#include "bridge/FilePathPolicy.h"
#include "bridge/QorPaths.h"

#include <filesystem>

namespace qorbridge
{
juce::Array<juce::File> dawOutputFolders()
{
    return { qorfs::documentsDir(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::userMusicDirectory),
             juce::File::getSpecialLocation (juce::File::tempDirectory) };
}

std::optional<juce::String> writableDawOutput (const juce::String& pagePath)
{
    const auto cleaned = audio::cleanPagePath (pagePath);
    if (! juce::File::isAbsolutePath (cleaned))
        return std::nullopt;

    const juce::File target (cleaned);
    const auto resolved = qorfs::resolvedPath (target);
    if (! resolved)
        return std::nullopt;

    // The file itself must be new or a plain file: a folder, a device or a pipe is never
    // replaced by a recording.
    const juce::File reached (*resolved);
    if (reached.exists() && (reached.isDirectory() || ! std::filesystem::is_regular_file (resolved->toStdString())))
        return std::nullopt;

    for (const auto& folder : dawOutputFolders())
    {
        const auto base = qorfs::resolvedPath (folder);
        // The root folder can never be a base: confining to "/" would confine nothing.
        if (base && *base != "/" && resolved->startsWith (*base + "/"))
            return cleaned;
    }
    return std::nullopt;
}
} // namespace qorbridge
