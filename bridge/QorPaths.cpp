#include "bridge/QorPaths.h"

#include "audio/WriteTargets.h"

namespace qorfs
{
juce::File documentsDir()
{
    auto dir = audio::programDataFolder();
    if (dir.getFullPathName().isEmpty() || ! dir.isDirectory())
        dir.createDirectory();
    return dir;
}
} // namespace qorfs

juce::String qorPathToUriForJs (const juce::File& file)
{
    auto path = file.getFullPathName().replace ("\\", "/");
    if (! path.startsWith ("/"))
        path = "/" + path;
    return "file://" + path;
}
