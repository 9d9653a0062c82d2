// Writing a SoundFont sample as its own audio file: an SF3 sample's Ogg Vorbis stream unchanged,
// a 16-bit PCM sample as FLAC. Files appear under their final name only when complete.
#pragma once
#include "SoundFont.h"

namespace sf2sfz
{
/** File name (without folder) for sample `index`: its number and a file-system-safe form of its name. */
juce::String sampleFileName (const sf2::SoundFont& font, int index);

/** Writes sample `index` to `destination` through a temporary sibling file. Returns an error text,
    empty on success. */
juce::String writeSample (const sf2::SoundFont& font, int index, const juce::File& destination);

/** Replaces `destination` with `text` through a temporary sibling file. */
juce::String writeTextAtomically (const juce::File& destination, const juce::String& text);
} // namespace sf2sfz
