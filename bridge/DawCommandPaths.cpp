// The folders a page path may have the timeline write into, judged on the resolved path.
#include "bridge/DawCommandPaths.h"

#include "audio/PagePaths.h"
#include "bridge/FilePathPolicy.h"
#include "bridge/QorPaths.h"

#include <filesystem>

namespace qorbridge
{
namespace
{
juce::Array<juce::File> outputFolders()
{
    return { qorfs::documentsDir(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::userMusicDirectory),
             juce::File::getSpecialLocation (juce::File::tempDirectory) };
}
} // namespace

std::optional<juce::String> writableDawOutput (const juce::String& pagePath)
{
    const auto cleaned = audio::cleanPagePath (pagePath);
    if (! juce::File::isAbsolutePath (cleaned))
        return std::nullopt;

    // The file system reads "/.." as "/", but juce::File drops the root when ".." climbs past it
    // and then takes the rest from the working folder; normalised first, the path means what the
    // file system means by it.
    const juce::String normal (std::filesystem::path (cleaned.toStdString()).lexically_normal().string());
    const auto resolved = qorfs::resolvedPath (juce::File (normal));
    if (! resolved)
        return std::nullopt;

    // The file itself must be new or a plain file: a folder, a device or a pipe is never
    // replaced by a recording.
    std::error_code error;
    const auto status = std::filesystem::status (resolved->toStdString(), error);
    if (std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status))
        return std::nullopt;

    for (const auto& folder : outputFolders())
    {
        const auto base = qorfs::resolvedPath (folder);
        // The root folder can never be a base: confining to "/" would confine nothing.
        if (base && *base != "/" && resolved->startsWith (*base + "/"))
            return *resolved; // written exactly where it was judged
    }
    return std::nullopt;
}
} // namespace qorbridge
