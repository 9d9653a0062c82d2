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

juce::String findWebRoot()
{
    auto bundled = bundleResources().getChildFile ("dist");
    if (bundled.isDirectory())
        return bundled.getFullPathName();

    auto fromEnv = juce::SystemStats::getEnvironmentVariable ("QOR_WEB_ROOT", {});
    if (fromEnv.isNotEmpty())
    {
        // getChildFile takes an absolute value as it is and resolves a relative one against the
        // working folder, so a relative setting from a shell behaves as the user expects.
        auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (fromEnv);
        if (dir.isDirectory())
            return dir.getFullPathName();
    }

    juce::File buildTime (HALVORIN_WEB_ROOT_FALLBACK);
    if (buildTime.isDirectory())
        return buildTime.getFullPathName();
    return {};
}
