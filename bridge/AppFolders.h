// Where the program finds its web root and its assets folder.
#pragma once
#include <juce_core/juce_core.h>

/** The bundle's assets folder when it exists, else the build-time assets folder (unchecked). */
juce::File resolveAssetsRoot();

/** The web root: bundle "dist", then QOR_WEB_ROOT, then the build-time "dist"; empty when none exists. */
juce::String findWebRoot();
