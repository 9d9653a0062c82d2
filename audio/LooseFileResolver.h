// Loose file resolution: turns a path text written elsewhere (other machine, other letter case,
// a "file://" URL, renamed folders) into an existing file or folder when one plausibly matches.
// Shared by the studio and timeline engines; stateless, safe on any thread.
#pragma once
#include <juce_core/juce_core.h>

/** Comparison key of a name: trimmed, lower-cased, only a-z and 0-9 kept. */
juce::String aggressiveClean (const juce::String& text);

/** Resolves a path text to an existing file or folder by walking down from the deepest folder
    that exists and matching each remaining name by ever looser rules. Returns an empty File
    (empty full path) when nothing matches; the result may be a folder. */
juce::File findFileLoosely (const juce::String& pathText);
