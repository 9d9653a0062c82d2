#include "bridge/AppFolders.h"

namespace
{
juce::File bundleResources()
{
    // On Linux the "bundle" is the executable itself, so these children never exist and the
    // build-time fallbacks apply; the look-up is kept so a packaged layout works unchanged.
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile)
        .getChildFile ("Contents")
        .getChildFile ("Resources");
}
} // namespace

juce::File resolveAssetsRoot()
{
    auto bundled = bundleResources().getChildFile ("assets");
    if (bundled.getFullPathName().isNotEmpty() && bundled.isDirectory())
        return bundled;
    return juce::File (HALVORIN_ASSETS_FALLBACK);
}

juce::String chooseWebRoot (const WebRootCandidates& candidates)
{
    if (candidates.bundled.isDirectory())
        return candidates.bundled.getFullPathName();

    if (candidates.fromEnvironment.isNotEmpty())
    {
        // getChildFile takes an absolute value as it is and resolves a relative one against the
        // working folder, so a relative setting from a shell behaves as the user expects.
        auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (candidates.fromEnvironment);
        if (dir.isDirectory())
            return dir.getFullPathName();
    }

    // An installed web export wins over the program's own page, which is what a fresh clone shows.
    for (const auto& buildTime : { candidates.buildTimeExport, candidates.buildTimeStudio })
        if (buildTime.isDirectory())
            return buildTime.getFullPathName();
    return {};
}

juce::String findWebRoot()
{
    return chooseWebRoot ({ bundleResources().getChildFile ("dist"),
                            juce::SystemStats::getEnvironmentVariable ("QOR_WEB_ROOT", {}),
                            juce::File (HALVORIN_WEB_ROOT_FALLBACK),
                            juce::File (HALVORIN_STUDIO_PAGE_FALLBACK) });
}
