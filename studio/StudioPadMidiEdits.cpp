// Editing a pad's MIDI loop: reverse, time scale, copy, clear, the step grid exchanged with the
// page and the export as a standard MIDI file. Long edits copy under renderLock, work outside it
// and swap the result back under it, so the studio never renders silent blocks while they run.
#include "audio/AtomicFileWriter.h"
#include "audio/JsonGuard.h"
#include "audio/PagePaths.h"
#include "studio/MidiTempo.h"
#include "studio/NoteTakeSealer.h"
#include "studio/StudioEngine.h"

#include <cmath>
#include <map>
#include <thread>

namespace
{
// Edits a pad's MIDI loop and converts it for the page and for export. Reverse, time scale and
// grid injection each run on a detached thread through runPadMidiEdit. They copy the pad under
// renderLock with copyPadSequence, build the new sequence without the lock, then take renderLock
// again only to swap it in and reset or re-align padEventIndex, padPosition and padLoopLength.
// Copy and clear work synchronously under the lock. Grid JSON is read as rows keyed by drum name
// or "N<note>", and is written back with "N<note>" keys only.
bool isChannel (int channel) { return channel >= 0 && channel < StudioEngine::numChannels; }
bool isPad (int pad) { return pad >= 0 && pad < StudioEngine::numPads; }

const std::map<juce::String, int>& drumNames()
{
    static const std::map<juce::String, int> names {
        { "Kick", 36 },        { "Kick2", 35 },       { "Snare", 38 },       { "Snare2", 40 },     { "Rimshot", 37 },
        { "Clap", 39 },        { "TomFloor", 41 },    { "TomMid", 45 },      { "TomHigh", 50 },    { "TomHigh2", 48 },
        { "LowTom", 41 },      { "MidTom", 45 },      { "HiTom", 50 },       { "HiHatPedal", 44 }, { "HiHatClosed", 42 },
        { "HiHatOpen", 46 },   { "HatPedal", 44 },    { "HatSemiOpen", 82 }, { "Crash", 49 },      { "Crash2", 57 },
        { "Ride", 51 },        { "Ride2", 59 },       { "RideBell", 53 },    { "Splash", 55 },     { "Bell", 53 },
        { "Cowbell", 56 },     { "Maracas", 70 },     { "Claves", 75 },      { "LowConga", 64 },   { "MidConga", 63 },
        { "HiConga", 62 },     { "AgogoHigh", 67 },   { "AgogoLow", 68 },    { "Tambourine", 54 }, { "Vibraslap", 58 },
        { "BongoHigh", 60 },   { "BongoLow", 61 },    { "TimbaleHigh", 65 }, { "TimbaleLow", 66 }, { "WoodBlockHi", 76 },
        { "WoodBlockLo", 77 }, { "Cabasa", 69 },      { "Guiro", 73 },       { "GuiroLong", 74 },  { "TriangleMute", 80 },
        { "TriangleOpen", 81 }, { "CajonLow", 27 },   { "CajonMid", 28 },    { "CajonHigh", 29 },  { "DarbukaD", 30 },
        { "DarbukaT", 31 },    { "DarbukaS", 32 },
    };
    return names;
}

// A listed name is tried first, then "N" followed only by digits, kept when 0..127. For example
// "N60" gives 60, while "N128", "N" and "N-1" give -1, and the caller skips -1 rows. The "__spb"
// setting key also gives -1, so it is never read as a row.
int noteForGridKey (const juce::String& key)
{
    if (const auto found = drumNames().find (key); found != drumNames().end())
        return found->second;
    if (key.startsWithChar ('N') && key.length() > 1 && key.substring (1).containsOnly ("0123456789"))
        if (const int note = key.substring (1).getIntValue(); note >= 0 && note <= 127)
            return note;
    return -1;
}

// A missing "__spb" value, or one outside the listed set such as 5, falls back to 4 steps per
// beat.
int stepsPerBeat (const juce::var& grid)
{
    const int spb = (int) grid.getProperty ("__spb", 4);
    for (const int accepted : { 2, 3, 4, 6, 8, 12, 16 })
        if (spb == accepted)
            return spb;
    return 4;
}

/** Every event moved to `place(time)`, pairs matched again, stably sorted. */
template <typename Place>
juce::MidiMessageSequence retimed (const juce::MidiMessageSequence& source, Place place)
{
    juce::MidiMessageSequence result;
    for (const auto* event : source)
        result.addEvent (event->message.withTimeStamp (place (event->message.getTimeStamp())));
    result.updateMatchedPairs();
    result.sort();
    return result;
}

// Builds a two-track file at 480 ticks per quarter: a tempo track, then the loop's notes under a
// track-name text event (type 3). Loop seconds become ticks at 960 each, so one second is two
// quarters; a note at 0.25 s lands on tick 240.
juce::MidiFile padLoopAsMidiFile (const juce::MidiMessageSequence& loop, int channel, double bpm)
{
    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (studiomidi::tempoMicrosFor (bpm)).withTimeStamp (0.0));

    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::textMetaEvent (3, "QOR User Loop").withTimeStamp (0.0));
    for (const auto* event : loop)
    {
        const auto& m = event->message;
        // Only note-ons and note-offs are exported; controllers and meta events of the loop are
        // dropped.
        if (! m.isNoteOnOrOff())
            continue;
        auto onChannel = m;
        onChannel.setChannel (channel + 1);
        notes.addEvent (onChannel.withTimeStamp (std::round (m.getTimeStamp() * 960.0)));
    }
    notes.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (tempoTrack);
    file.addTrack (notes);
    return file;
}
} // namespace

// The edit is counted before the thread starts, so waitForPadMidiEdits sees it even if the thread
// has not run yet. The detached thread captures this, so the engine must outlive the count's
// return to zero.
void StudioEngine::runPadMidiEdit (std::function<void()> edit)
{
    padMidiEditsRunning.fetch_add (1);
    std::thread ([this, edit = std::move (edit)] {
        edit();
        padMidiEditsRunning.fetch_sub (1);
    }).detach();
}

void StudioEngine::waitForPadMidiEdits() const
{
    while (padMidiEditsRunning.load() > 0)
        std::this_thread::yield();
}

juce::MidiMessageSequence StudioEngine::copyPadSequence (int channel, int pad)
{
    if (! isChannel (channel) || ! isPad (pad))
        return {};
    const std::lock_guard<std::mutex> guard (renderLock);
    return padSequence[(size_t) channel][(size_t) pad];
}

// Does no range check, so callers pass indices they have already validated. The swap and the
// rewind to the first event happen under one lock, and the length is recomputed from the new
// content.
void StudioEngine::replacePadLoopFromStart (int channel, int pad, juce::MidiMessageSequence loop)
{
    const auto c = (size_t) channel;
    const auto p = (size_t) pad;
    const std::lock_guard<std::mutex> guard (renderLock);
    padSequence[c][p].swapWith (loop);
    padEventIndex[c][p] = 0;
    padPosition[c][p] = 0.0;
    padLoopLength[c][p] = notetake::lastEventTime (padSequence[c][p]);
}

// Mirrors every event around the loop's last event time. With length 2.0, an event at 0.5 moves to
// 1.5 and the last event moves to 0. Empty pads are left as they are.
void StudioEngine::reversePadMidi (int channel, int pad)
{
    if (! isChannel (channel) || ! isPad (pad))
        return;
    runPadMidiEdit ([this, channel, pad] {
        const auto source = copyPadSequence (channel, pad);
        if (source.getNumEvents() == 0)
            return;
        const double length = notetake::lastEventTime (source);
        replacePadLoopFromStart (channel, pad, retimed (source, [length] (double t) { return length - t; }));
    });
}

void StudioEngine::scalePadMidiTime (int channel, int pad, double factor)
{
    if (! isChannel (channel) || ! isPad (pad) || ! std::isfinite (factor) || factor <= 0.0)
        return;
    runPadMidiEdit ([this, channel, pad, factor] {
        const auto source = copyPadSequence (channel, pad);
        if (source.getNumEvents() == 0)
            return;
        replacePadLoopFromStart (channel, pad, retimed (source, [factor] (double t) { return t * factor; }));
    });
}

// Copies the sequence and every setting under renderLock, then leaves the target stopped, unqueued
// and rewound. Copying a pad onto itself therefore only stops and rewinds it.
void StudioEngine::copyPadMidi (int fromChannel, int fromPad, int toChannel, int toPad)
{
    if (! isChannel (fromChannel) || ! isPad (fromPad) || ! isChannel (toChannel) || ! isPad (toPad))
        return;
    raiseSceneScanLimit (toPad);

    const auto fc = (size_t) fromChannel, fp = (size_t) fromPad, tc = (size_t) toChannel, tp = (size_t) toPad;
    const std::lock_guard<std::mutex> guard (renderLock);
    padSequence[tc][tp] = padSequence[fc][fp];
    padRepeatCount[tc][tp] = padRepeatCount[fc][fp].load();
    padLoopLength[tc][tp] = padLoopLength[fc][fp].load();
    padRepeatFraction[tc][tp] = padRepeatFraction[fc][fp].load();
    padVolume[tc][tp] = padVolume[fc][fp].load();
    padFadeIn[tc][tp] = padFadeIn[fc][fp].load();
    padFadeOut[tc][tp] = padFadeOut[fc][fp].load();
    padFadeMode[tc][tp] = padFadeMode[fc][fp].load();
    padOctave[tc][tp] = padOctave[fc][fp].load();
    padSemitone[tc][tp] = padSemitone[fc][fp].load();
    padPlaying[tc][tp] = false;
    padQueued[tc][tp] = false;
    padPosition[tc][tp] = 0.0;
    padEventIndex[tc][tp] = 0;
    padRepeatsDone[tc][tp] = 0;
}

void StudioEngine::clearPadMidi (int channel, int pad)
{
    if (! isChannel (channel) || ! isPad (pad))
        return;
    const auto c = (size_t) channel, p = (size_t) pad;
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        padPlaying[c][p] = false;
        padQueued[c][p] = false;
        padSequence[c][p].clear();
        padEventIndex[c][p] = 0;
        padPosition[c][p] = 0.0;
        padRepeatsDone[c][p] = 0;
        padLoopLength[c][p] = 0.0;
    }
    requestNoteRelease (channel, true);
}

// Only a JSON object is accepted. In each row, a positive value starts a note at that fraction of
// full velocity, zero is a rest, and the negative values right after a note tie onto it.
void StudioEngine::injectDrumGrid (int channel, int pad, const juce::String& json)
{
    if (! isChannel (channel) || ! isPad (pad))
        return;
    runPadMidiEdit ([this, channel, pad, json] {
        const auto grid = qoraudio::parseJsonWithinLimits (json);
        auto* object = grid.getDynamicObject();
        if (object == nullptr || grid.isArray())
            return;

        // A beat spans 0.5 loop seconds, so with 4 steps per beat each step is 0.125.
        const double step = 0.5 / stepsPerBeat (grid);
        const int status = juce::jmin (15, channel);
        juce::MidiMessageSequence loop;
        int longest = 0;
        for (const auto& property : object->getProperties())
        {
            const int note = noteForGridKey (property.name.toString());
            const auto* values = property.value.getArray();
            if (note < 0 || values == nullptr)
                continue;

            const int n = values->size();
            longest = juce::jmax (longest, n);
            for (int i = 0; i < n;)
            {
                const double v = (double) values->getReference (i);
                if (v <= 0.0)
                {
                    ++i;
                    continue;
                }
                int tied = 0;
                while (i + tied + 1 < n && (double) values->getReference (i + tied + 1) < 0.0)
                    ++tied;

                // Rounds to nearest with halves to even, so 0.5 gives 63.5 and then 64; values
                // above 1 clamp to 127.
                const int velocity = juce::jlimit (0, 127, (int) std::nearbyint (v * 127.0));
                const double on = step * i;
                // Tied notes last 95% of their steps and single notes 80% of one step. With [1,
                // -1, -1, 0] at 0.125 per step, one note runs from 0 to 0.125 * 3 * 0.95 =
                // 0.35625. With [1, 1], notes run 0..0.1 and 0.125..0.225.
                const double off = on + (tied > 0 ? step * (tied + 1) * 0.95 : step * 0.8);
                loop.addEvent (juce::MidiMessage (0x90 | status, note, velocity, on));
                loop.addEvent (juce::MidiMessage (0x80 | status, note, 0, off));
                i += tied + 1;
            }
        }
        if (longest > 0)
            loop.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (step * longest));
        loop.updateMatchedPairs();
        raiseSceneScanLimit (pad);

        const auto c = (size_t) channel, p = (size_t) pad;
        const std::lock_guard<std::mutex> guard (renderLock);
        padSequence[c][p].swapWith (loop);
        padLoopLength[c][p] = notetake::lastEventTime (padSequence[c][p]);
        // The pad is not rewound. The index becomes the count of new events at or before the
        // current position. At position 0.3 with events at 0, 0.1, 0.125 and 0.225, it is 4, so
        // playback goes on from the next event.
        const double position = padPosition[c][p];
        int index = 0;
        for (const auto* event : padSequence[c][p])
            if (event->message.getTimeStamp() <= position)
                ++index;
        padEventIndex[c][p] = index;
    });
}

juce::String StudioEngine::getPadGridJson (int channel, int pad)
{
    const auto loop = copyPadSequence (channel, pad);
    if (loop.getNumEvents() == 0)
        return {};

    double end = 0.0;
    for (const auto* event : loop)
        end = juce::jmax (end, event->message.getTimeStamp());
    // The step count is 8 per second of the last event time, so 2.0 gives 16 steps. A loop ending
    // before 0.0625 gets 16, and any count is capped at 256.
    int steps = (int) std::round (end * 8.0);
    steps = juce::jmin (256, steps < 1 ? 16 : steps);

    std::map<int, juce::Array<juce::var>> rows;
    for (const auto* event : loop)
    {
        const auto& m = event->message;
        if (! m.isNoteOn() || m.getVelocity() == 0)
            continue;
        // Note-ons snap to the nearest step. In a 16-step loop, one at 1.99 rounds to 16 and is
        // skipped.
        const int i = (int) std::round (m.getTimeStamp() * 8.0);
        if (i < 0 || i >= steps)
            continue;
        auto [row, created] = rows.try_emplace (m.getNoteNumber());
        if (created)
            for (int s = 0; s < steps; ++s)
                row->second.add (0.0);
        row->second.set (i, m.getVelocity() / 127.0);
    }
    if (rows.empty())
        return {};

    auto* object = new juce::DynamicObject();
    for (auto& [note, row] : rows)
        object->setProperty ("N" + juce::String (note), row);
    return juce::JSON::toString (juce::var (object));
}

// The target is replaced whole through writeFileAtomically. Returns the path as given on success,
// and an empty string for an empty pad, for a path that is not absolute after cleanPagePath, or
// for a failed write.
juce::String StudioEngine::exportPadMidi (int channel, int pad, const juce::String& path)
{
    const auto loop = copyPadSequence (channel, pad);
    if (loop.getNumEvents() == 0)
        return {};

    const auto midi = padLoopAsMidiFile (loop, channel, globalBpm.load());
    const auto cleaned = audio::cleanPagePath (path);
    if (! juce::File::isAbsolutePath (cleaned))
        return {};
    const juce::File target (cleaned);
    const bool written = audio::writeFileAtomically (target, [&midi] (juce::OutputStream& out) {
        return midi.writeTo (out, 1);
    });
    return written ? path : juce::String();
}
