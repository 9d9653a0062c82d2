// Turning the notes captured on a MIDI track into a clip: note-ons paired with their note-offs,
// starts quantised to a grid, notes still held closed at the last event, and the clip laid over
// whole bars around them. Pure functions of the captured events.
#pragma once
#include "daw/DawClips.h"

#include <vector>

struct DawCapturedEvent
{
    double time = 0.0;  ///< the playhead (beats) when the event arrived
    int note = 60;      ///< 0..127
    int velocity = 1;   ///< 1..127; 1 for note-offs
    bool noteOn = false;
};

namespace dawcapture
{
/** Shortest note made from a note-off, and shortest note still held when the capture stops. */
constexpr double minReleasedLength = 0.0156;
constexpr double minHeldLength = 0.25;

/** time rounded to the nearest grid line (halves away from zero) when grid > 0, never below 0. */
double quantise (double time, double grid) noexcept;

/** The notes the events make, in the order they are completed: each note-off closes the latest
    pending note-on of its note; note-ons left pending end at the last event. Starts are
    quantised, lengths are measured from the unquantised note-on. */
std::vector<DawMidiNote> notesFromEvents (const std::vector<DawCapturedEvent>& events, double grid);

/** A clip holding the notes (not empty): it starts on the bar line at or before the earliest
    note, lasts whole bars (at least one) past the latest note end, and note starts become
    relative to it. */
DawClipMidi clipAroundNotes (std::vector<DawMidiNote> notes, double barBeats);
} // namespace dawcapture
