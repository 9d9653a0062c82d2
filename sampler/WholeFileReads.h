// Guards for files read whole (instrument texts, MIDI files, JSON documents) or opened as audio.
// A device such as /dev/zero never ends and a FIFO blocks its reader until a writer comes, so only
// regular files are read, and texts above a stated size are refused instead of filling memory.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace wholefile
{
/** Larger than any instrument text, MIDI file or JSON document this program reads whole. */
constexpr juce::int64 maxWholeFileBytes = 16 * 1024 * 1024;

/** True for a regular file (following symbolic links); false for folders, devices, FIFOs,
    sockets and missing paths. Never opens the file. */
bool isRegularFile (const juce::File& file);

/** True when the file is regular and no larger than maxBytes. An existing file that is refused
    gets one log line naming it and the reason. */
bool isReadableWhole (const juce::File& file, juce::int64 maxBytes = maxWholeFileBytes);

/** The file's text, or nothing (logged) when isReadableWhole refuses it or it cannot be read. */
std::optional<juce::String> readTextFile (const juce::File& file, juce::int64 maxBytes = maxWholeFileBytes);
} // namespace wholefile
