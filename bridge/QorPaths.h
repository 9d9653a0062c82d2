// The program's per-user data folder and the file:// form of paths handed to the page.
#pragma once
#include <juce_core/juce_core.h>

namespace qorfs
{
/** The per-user application-data folder joined with "Halvorin", created when missing. */
juce::File documentsDir();
} // namespace qorfs

/** "file://" followed by the full path with forward slashes and a leading "/"; no escaping. */
juce::String qorPathToUriForJs (const juce::File& file);
