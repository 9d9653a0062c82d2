// What a WAV or AIFF file really holds, read from its chunks rather than trusted from a reader:
// the frame count is the data chunk's size (bounded by the bytes actually present after the data
// chunk's real offset) divided by the frame size.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace audio
{
/** Frames held by a WAV (RIFF or RF64) or AIFF/AIFC file; nothing for other files or when the
    chunks cannot be found. */
std::optional<juce::int64> storedFrameCount (const juce::File& file);
} // namespace audio
