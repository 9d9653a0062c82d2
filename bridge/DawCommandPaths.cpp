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

    const auto resolved = qorfs::resolvedPath (juce::File (cleaned));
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
            return cleaned;
    }
    return std::nullopt;
}
} // namespace qorbridge
