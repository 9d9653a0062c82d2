// Captured events to notes, and notes to a clip on bar lines.
#include "daw/DawRecordingCapture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace dawcapture
{
namespace
{
/** A note end that lands a rounding error past a bar line does not earn another bar. */
constexpr double barTolerance = 1.0e-9;

DawMidiNote makeNote (double onTime, double length, int note, int velocity, double grid)
{
    DawMidiNote made;
    made.start = quantise (onTime, grid);
    made.length = length;
    made.note = std::clamp (note, 0, 127);
    made.velocity = std::clamp (velocity, 1, 127);
    made.tune = 0.0f;
    return made;
}
} // namespace

double quantise (double time, double grid) noexcept
{
    const double snapped = grid > 0.0 ? grid * std::round (time / grid) : time;
    return std::max (snapped, 0.0);
}

std::vector<DawMidiNote> notesFromEvents (const std::vector<DawCapturedEvent>& events, double grid)
{
    std::vector<DawMidiNote> notes;
    if (events.empty())
        return notes;

    // Note number -> pending note-ons (time, velocity) in arrival order; ordered by note so the
    // notes still held are closed in ascending note order.
    std::map<int, std::vector<std::pair<double, int>>> pending;
    for (const auto& event : events)
    {
        auto& stack = pending[event.note];
        if (event.noteOn)
        {
            stack.emplace_back (event.time, event.velocity);
        }
        else if (! stack.empty())
        {
            const auto [onTime, velocity] = stack.back();
            stack.pop_back();
            notes.push_back (makeNote (onTime, std::max (event.time - onTime, minReleasedLength), event.note, velocity, grid));
        }
    }

    const double lastTime = events.back().time;
    for (const auto& [note, stack] : pending)
        for (const auto& [onTime, velocity] : stack)
            notes.push_back (makeNote (onTime, std::max (lastTime - onTime, minHeldLength), note, velocity, grid));
    return notes;
}

DawClipMidi clipAroundNotes (std::vector<DawMidiNote> notes, double barBeats)
{
    double earliest = notes.empty() ? 0.0 : notes.front().start, latestEnd = 0.0;
    for (const auto& n : notes)
    {
        earliest = std::min (earliest, n.start);
        latestEnd = std::max (latestEnd, n.start + n.length);
    }

    DawClipMidi clip;
    clip.start = std::max (barBeats * std::floor (earliest / barBeats), 0.0);
    clip.length = std::max (barBeats * std::ceil ((latestEnd - clip.start) / barBeats - barTolerance), barBeats);
    for (auto& n : notes)
        n.start -= clip.start;
    clip.notes = std::move (notes);
    return clip;
}
} // namespace dawcapture
