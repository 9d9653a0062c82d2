// Project files as the page saves them: only files with the project extension, each written whole
// through a temporary sibling renamed over the target, so a failed save leaves the old file as
// it was. The page chooses where through the native dialogs; this is the only place that writes.
#pragma once
#include <juce_core/juce_core.h>

namespace qorbridge
{
/** The extension of project files, dot included. */
extern const char* const projectFileExtension;

/** The project file for a path the page or a save dialog gave ("file://" and escapes allowed):
    the extension is added when missing. An empty File for an empty or relative path. */
juce::File projectFileFor (const juce::String& pathFromPage);

/** Writes `text` (UTF-8, exactly as given) as the whole of `pathFromPage`'s project file.
    Answers {"ok": true, "path": full path} or {"ok": false, "error": why}; nothing is written for
    a path whose name does not end in the project extension or lies in a missing folder. */
juce::var writeProjectFile (const juce::String& pathFromPage, const juce::String& text);
} // namespace qorbridge
