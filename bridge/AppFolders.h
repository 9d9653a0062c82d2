// Where the program finds its web root and its assets folder.
#pragma once
#include <juce_core/juce_core.h>

/** The bundle's assets folder when it exists, else the build-time assets folder (unchecked). */
juce::File resolveAssetsRoot();

/** Where a web root may be, in the order they are tried. */
struct WebRootCandidates
{
    juce::File bundled;          // the application bundle's "dist"
    juce::String fromEnvironment; // QOR_WEB_ROOT as set (may be relative, or empty)
    juce::File buildTimeExport;  // "dist" beside the source tree
    juce::File buildTimeStudio;  // the program's own studio page, "web" beside the source tree
};

/** The first candidate that is an existing folder; empty when none is. */
juce::String chooseWebRoot (const WebRootCandidates& candidates);

/** The web root: bundle "dist", QOR_WEB_ROOT, the build-time "dist", then the program's own
    "web" page; empty when none exists. */
juce::String findWebRoot();
