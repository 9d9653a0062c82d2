// Where a path really leads on the file system: the judgement every confinement check of the
// program (file commands, engine outputs) is made on.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace audio
{
/** The absolute path the file system reaches for `file`: existing parts through realpath,
    missing trailing parts appended with "." and ".." applied. Nothing when it cannot be told
    (empty path, a dangling symbolic link, an unreadable parent). */
std::optional<juce::String> resolvedPath (const juce::File& file);
} // namespace audio
