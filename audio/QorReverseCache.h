// Reversed copies of audio files: where they live in the temporary folder and how they are written.
// Both engines play material backwards by reading such a copy forwards.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

class QorReverseCache
{
public:
    QorReverseCache() = delete;

    /** The cache file for source, named from its path, size and modification time. Creates the
        cache folder; does not check or write the file itself. */
    static juce::File fileFor (const juce::File& source);

    /** Writes the first lengthInSamples samples of source, last sample first, as a 24-bit WAV at
        destination. The copy is built under a work name of its own (ending "_part.wav") and
        renamed over destination only when complete. Returns true when destination now holds the
        complete copy. */
    static bool writeReversed (juce::AudioFormatManager& formatManager, const juce::File& source,
                               const juce::File& destination, juce::int64 lengthInSamples);

    /** The reversed copy of source, written only when no complete copy is cached yet (one that
        does not read as audio of lengthInSamples samples counts as missing). Callers asking for
        the same copy at once, from either engine, wait for each other and share one copy.
        Returns an empty File when no copy could be made. Runs on worker threads; never on the
        audio thread. */
    static juce::File reversedCopyOf (juce::AudioFormatManager& formatManager, const juce::File& source,
                                      juce::int64 lengthInSamples);
};
