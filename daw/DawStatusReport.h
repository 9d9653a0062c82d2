// The pieces of the timeline's status report that do not need the engine: where a beat position
// falls in bars, signature beats and ticks, how a track name is written into the text, and the
// figures the report keeps between calls (memory, project length).
// Pure functions, safe on any thread but the audio thread (the name allocates); the cache is
// the message thread's.
#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/** A beat position in the numbering the page shows. */
struct DawBarPosition
{
    int bar = 1;   ///< 1-based
    int beat = 1;  ///< 1-based signature beat, never past the numerator
    int tick = 0;  ///< 960 per quarter note, from the start of the signature beat
};

/** Position beats (quarter notes) in a numerator/denominator signature. */
DawBarPosition dawBarPosition (double beats, int numerator, int denominator) noexcept;

/** The name as the report's quoted string: each double quote turned into a single quote (the
    page has always shown them so), then backslashes and control characters escaped, so that any
    name (MIDI files bring their own) leaves the report valid JSON. */
juce::String dawStatusName (const juce::String& name);

/** What the report keeps between calls. */
struct DawStatusCache
{
    static constexpr juce::uint32 memoryIntervalMs = 500;

    juce::uint32 memorySampleTime = 0;  ///< 0: never taken
    juce::int64 memoryMiB = -1;
    juce::int64 availableMiB = -1;

    /** The project length and what it was measured from: the revision, every track's clip
        layout stamp and the tempo. */
    bool projectLengthMeasured = false;
    double projectLengthBeats = 0.0;
    std::uint64_t projectLengthKey = 0;
    double projectLengthBpm = 0.0;

    /** While the audio device is lost: the words the report says it in (empty otherwise). */
    juce::String deviceLoss;
};
