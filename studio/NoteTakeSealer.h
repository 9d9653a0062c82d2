// Sealing a recorded take: the loop length that fits what was played, the rhythmic grid that fits
// it best, removal of a constant timing offset, snapping towards the grid with a strength that
// depends on the distance, double-trigger removal and velocity evening. Pure functions of the take,
// so the message thread runs them outside every lock.
#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace notetake
{
/** What the engine knew when the take was recorded and sealed. */
struct TakeContext
{
    bool overdub = false;        // times are reference seconds of the pad's loop, counting passes
    double bpm = 120.0;
    int barBeats = 4;
    bool drums = false;
    bool bandPlaying = false;    // a pad was playing or queued when recording started
    double startPhaseSec = 0.0;  // position in the bar when recording started
    double loopLength = 0.0;     // overdub: the pad's loop length (reference seconds)
};

struct SealedTake
{
    bool empty = true;               // no note-on with a velocity was played
    juce::MidiMessageSequence notes; // quantised, matched and sorted; no end-of-track
    double cycle = 0.0;              // c: one bar, one beat or the overdubbed loop
    int cycles = 1;                  // k
    double total = 0.0;              // c × k
    int stepsPerUnit = 8;            // the detected grid
};

/** Seals `take` (note-ons and note-offs with their times). */
SealedTake sealTake (const juce::MidiMessageSequence& take, const TakeContext& context);

/** "🥁/🎹 Grade detectada: s subdiv/tempo", with " (tercina)" for 3 and 6. */
juce::String gridDetectedText (bool drums, int stepsPerUnit);

/** A new take as the pad's loop: end-of-track at its length, seconds turned into reference seconds. */
juce::MidiMessageSequence newTakeLoop (const SealedTake& sealed, double bpm);

/** The pad's old loop repeated over the overdub's length with the new notes added. */
juce::MidiMessageSequence mergeOverdub (const juce::MidiMessageSequence& oldLoop, const SealedTake& sealed);

/** Time of the sequence's last event (0 when empty). */
double lastEventTime (const juce::MidiMessageSequence& sequence);
} // namespace notetake
