// Where the page may have the timeline write a file (a master recording, an export): only inside
// the program's data folder, the user's documents and music folders and the temporary folder,
// judged on the path the file system really reaches after "..", symbolic links and devices.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace qorbridge
{
/** The resolved absolute path of a page path ("file://" form too) the timeline may write to, or
    nothing when it names no file inside the allowed folders (relative, a folder, a device, a
    link leading out). */
std::optional<juce::String> writableDawOutput (const juce::String& pagePath);
} // namespace qorbridge
