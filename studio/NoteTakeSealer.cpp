// The take sealing steps, in the order they run.
#include "studio/NoteTakeSealer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace notetake
{
namespace
{
/** Rounded to the nearest integer, halves away from zero. */
double nearest (double x) { return std::round (x); }

bool isStruck (const juce::MidiMessage& m) { return m.isNoteOn() && m.getVelocity() > 0; }

struct Span
{
    double start = 0.0;
    double cycle = 0.0;
    int cycles = 1;
};

// Picks the loop placement in one of three ways: an overdub repeats the pad's loop, a take over a
// playing band follows the bar grid, and a free take counts whole beats from the first note;
// minSpan keeps a single-note take from giving a zero length.
Span findSpan (double first, double last, double unit, double beat, const TakeContext& context)
{
    const double minSpan = unit / 8.0;
    Span span;

    if (context.overdub)
    {
        // Overdub example: loopLength 2, first 3.1, last 7.9 gives start 2 and nearest(5.9 / 2) =
        // 3 cycles, held within 1 to 8.
        const double c = context.loopLength;
        span.cycle = c;
        span.start = c * std::floor (first / c);
        span.cycles = juce::jlimit (1, 8, (int) nearest (std::max (minSpan, last - span.start) / c));
        return span;
    }

    const double bar = beat * context.barBeats;
    // Example: beat 0.5 and 4 beats make bar 2; with phase 0.5 and first 3.0, floor(3.5 / 2) gives
    // v = 1.5, and last 6.0 gives ceil(4.49990 / 2) = 3 bars.
    if (context.bandPlaying && bar > 1.0e-6)
    {
        // The downbeat at or before the first note, on the band's bar grid.
        const double p = context.startPhaseSec;
        double v = std::floor ((first + p) / bar) * bar - p;
        // Steps back one bar if rounding put the downbeat after the first note.
        if (v > first)
            v -= bar;
        span.start = std::max (0.0, v);
        span.cycle = bar;
        span.cycles = juce::jlimit (1, 64, (int) std::ceil ((std::max (minSpan, last - span.start) - 1.0e-4) / bar));
        return span;
    }

    span.start = first;
    span.cycle = beat;
    const double d = std::max (minSpan, last - first);
    // With beat 0.5 and d 1.2, nearest gives 2 beats (1.0), which does not pass d, so k becomes 3
    // and total is 1.5; the loop therefore always ends after the last note.
    int k = (int) nearest (d / beat);
    if (k * beat <= d + 1.0e-4)
        ++k;
    span.cycles = juce::jlimit (1, 64, k);
    return span;
}

// Scores each candidate grid by the summed distance of every onset to its nearest grid point;
// fewer than four onsets give too little evidence, so 8 is returned.
int detectGrid (const std::vector<double>& onsets, double unit)
{
    if (onsets.size() < 4)
        return 8;

    const auto error = [&] (int s) {
        const double g = unit / s;
        double sum = 0.0;
        for (const double x : onsets)
            sum += std::abs (x - g * nearest (x / g));
        return sum;
    };

    int best = 2;
    double bestError = std::min (error (2), 1.0e18);
    for (const int s : { 3, 4, 6, 8 })
    {
        const double e = error (s);
        if (e <= bestError + 1.0e-9) // the finer grid wins ties
        {
            best = s;
            bestError = e;
        }
    }
    return best;
}

// Finds a shared early or late lean: the median offset from the step grid counts only when it
// exceeds 4 ms and the median spread around it stays under a quarter step; the result is held
// within half a step.
double constantOffset (const std::vector<double>& onsets, double step)
{
    if (onsets.size() < 4)
        return 0.0;

    std::vector<double> offsets;
    for (const double x : onsets)
        offsets.push_back (x - step * nearest (x / step));
    std::vector<double> sorted = offsets;
    std::sort (sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];

    std::vector<double> spread;
    for (const double o : offsets)
        spread.push_back (std::abs (o - median));
    std::sort (spread.begin(), spread.end());
    const double deviation = spread[spread.size() / 2];

    if (std::abs (median) > 0.004 && deviation < step * 0.25)
        return juce::jlimit (-step / 2.0, step / 2.0, median);
    return 0.0;
}

// Pulls each hit half way towards the median velocity of its note number: median 80 and a hit of
// 100 give 90.
void evenVelocities (juce::MidiMessageSequence& sequence)
{
    std::array<std::vector<int>, 128> velocities;
    for (auto* event : sequence)
        if (isStruck (event->message))
            velocities[(size_t) event->message.getNoteNumber()].push_back (event->message.getVelocity());

    std::array<int, 128> medians {};
    for (size_t n = 0; n < velocities.size(); ++n)
    {
        auto& v = velocities[n];
        if (v.empty())
            continue;
        std::sort (v.begin(), v.end());
        medians[n] = v[v.size() / 2];
    }

    for (auto* event : sequence)
    {
        auto& m = event->message;
        if (! isStruck (m))
            continue;
        const int v = m.getVelocity();
        // setVelocity takes a 0 to 1 gain, hence the division by 127.
        const int evened = juce::jlimit (1, 127, (int) nearest (v + (medians[(size_t) m.getNoteNumber()] - v) * 0.5));
        m.setVelocity ((float) evened / 127.0f);
    }
}
} // namespace

juce::String gridDetectedText (bool drums, int stepsPerUnit)
{
    // 3 and 6 steps per unit are the triplet grids, hence the suffix.
    auto text = juce::String::fromUTF8 (drums ? "🥁" : "🎹") + juce::String::fromUTF8 (" Grade detectada: ")
              + juce::String (stepsPerUnit) + " subdiv/tempo";
    if (stepsPerUnit == 3 || stepsPerUnit == 6)
        text += " (tercina)";
    return text;
}

double lastEventTime (const juce::MidiMessageSequence& sequence)
{
    const int count = sequence.getNumEvents();
    return count > 0 ? sequence.getEventPointer (count - 1)->message.getTimeStamp() : 0.0;
}

SealedTake sealTake (const juce::MidiMessageSequence& input, const TakeContext& context)
{
    SealedTake sealed;
    // Works on a sorted, pair-matched copy so the caller's take is untouched and key-ups can be
    // found by index.
    auto take = input;
    take.sort();
    take.updateMatchedPairs();

    std::vector<int> struck;
    for (int i = 0; i < take.getNumEvents(); ++i)
        if (isStruck (take.getEventPointer (i)->message))
            struck.push_back (i);
    if (struck.empty())
        return sealed;
    sealed.empty = false;

    const auto timeOf = [&take] (int i) { return take.getEventPointer (i)->message.getTimeStamp(); };
    const double bpm = context.bpm > 0.0 ? context.bpm : 120.0;
    const double beat = 60.0 / bpm;
    // Overdub times are reference seconds, in which a beat lasts 0.5 s as at 120 BPM.
    const double unit = context.overdub ? 0.5 : beat;
    const double first = timeOf (struck.front());
    const double last = timeOf (struck.back());

    const auto span = findSpan (first, last, unit, beat, context);
    const double v = span.start;
    sealed.cycle = span.cycle;
    sealed.cycles = span.cycles;
    sealed.total = span.cycle * span.cycles;
    const double total = sealed.total;

    std::vector<double> onsets;
    for (const int i : struck)
        onsets.push_back (timeOf (i) - v);
    sealed.stepsPerUnit = detectGrid (onsets, unit);
    // Example: beat 0.5 and grid 8 give a step of 0.0625 s.
    const double step = unit / sealed.stepsPerUnit;
    const double shift = constantOffset (onsets, step);

    // Drums keep only an exact repeat on the same grid point; keys drop a second hit landing
    // within 10 ms of one already there.
    const double landingTolerance = context.drums ? 1.0e-4 : 0.01;
    std::array<double, 128> previousPlayed {};
    std::array<bool, 128> played {};
    std::array<std::vector<double>, 128> landed;

    for (const int i : struck)
    {
        const auto& on = take.getEventPointer (i)->message;
        const auto note = (size_t) on.getNoteNumber();
        const double a = timeOf (i) - v - shift;

        // previousPlayed holds only hits that passed this test, so a burst of triggers each under
        // 20 ms apart keeps only its first.
        if (played[note] && a - previousPlayed[note] < 0.02)
            continue; // a double trigger: the first hit stands
        played[note] = true;
        previousPlayed[note] = a;

        double q = step * nearest (a / step);
        const bool alreadyThere = std::any_of (landed[note].begin(), landed[note].end(),
                                               [&] (double other) { return std::abs (other - q) < landingTolerance; });
        if (alreadyThere)
            continue;
        landed[note].push_back (q);

        // A note snapped onto the loop end wraps to the start; landed keeps the unwrapped slot.
        if (q >= total - 0.001)
            q = std::fmod (q, total);

        const double e = std::abs (q - a);
        // Far from the grid (over a third of a step) the note snaps fully, between 22% and 33% by
        // 90%, and closer notes by 85% for drums or 60% for keys; with step 0.0625, a 0.07 key
        // note lands at 0.0655.
        const double strength = e > step * 0.33 ? 1.0 : e > step * 0.22 ? 0.9 : (context.drums ? 0.85 : 0.6);
        const double placed = std::max (0.0, a + (q - a) * strength);
        sealed.notes.addEvent (on.withTimeStamp (placed));

        double off = 0.0;
        if (const int match = take.getIndexOfMatchingKeyUp (i); match >= 0)
        {
            // Keeps the played length, measured in shifted time, with a 15 ms minimum, and ends it
            // before the loop end; a note never released lasts to the loop end.
            off = std::max (placed + (timeOf (match) - v - shift - a), placed + 0.015);
            if (off >= total)
                off = total - 0.001;
        }
        else
        {
            off = std::max (total - 0.001, placed + 0.015);
        }
        sealed.notes.addEvent (juce::MidiMessage::noteOff (on.getChannel(), on.getNoteNumber(), (juce::uint8) 0)
                                   .withTimeStamp (off));
    }

    sealed.notes.updateMatchedPairs();
    sealed.notes.sort();
    if (! context.drums)
        evenVelocities (sealed.notes);
    return sealed;
}

juce::MidiMessageSequence newTakeLoop (const SealedTake& sealed, double bpm)
{
    auto loop = sealed.notes;
    loop.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (sealed.total));
    // Times become reference seconds: at 60 BPM a note at 1 s moves to 0.5; within 0.1% of 120 BPM
    // nothing changes.
    const double ratio = (bpm > 0.0 ? bpm : 120.0) / 120.0;
    if (std::abs (ratio - 1.0) > 0.001)
        for (auto* event : loop)
            event->message.setTimeStamp (event->message.getTimeStamp() * ratio);
    loop.updateMatchedPairs();
    return loop;
}

juce::MidiMessageSequence mergeOverdub (const juce::MidiMessageSequence& oldLoop, const SealedTake& sealed)
{
    juce::MidiMessageSequence merged;
    // Lays the old loop once per cycle, each copy shifted by cycle × pass, skipping the
    // end-of-track of every copy after the first.
    for (int pass = 0; pass < sealed.cycles; ++pass)
        for (const auto* event : oldLoop)
            if (pass == 0 || ! event->message.isEndOfTrackMetaEvent())
                merged.addEvent (event->message, sealed.cycle * pass);

    merged.addSequence (sealed.notes, 0.0);
    // Every end-of-track is removed, walking back so deletions keep the indices valid, and a
    // single one is set at the new total.
    for (int i = merged.getNumEvents(); --i >= 0;)
        if (merged.getEventPointer (i)->message.isEndOfTrackMetaEvent())
            merged.deleteEvent (i, false);
    merged.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (sealed.total));
    merged.updateMatchedPairs();
    merged.sort();
    return merged;
}
} // namespace notetake
