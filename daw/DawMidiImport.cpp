// MIDI file reading for the project import: meta events, programs, drums and note pairing.
#include "daw/DawMidiImport.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dawimport
{
namespace
{
constexpr int metaTrackName = 0x03;
constexpr int metaTempo = 0x51;
constexpr int metaTimeSignature = 0x58;
/** 2^30 is the largest denominator an int holds. */
constexpr int largestDenominatorExponent = 30;
constexpr double shortestNote = 0.0156;
constexpr double pendingNoteLength = 0.25;

struct PendingNote
{
    double beats;
    int velocity;
};

/** Pairs note-ons with note-offs per note number across channels, most recent note-on first. */
class NotePairing
{
public:
    // A damaged file can hold a status byte where the note number belongs (JUCE reads it as a
    // note above 127); such an event is no note at all.
    static bool isNoteNumber (int note) { return note >= 0 && note < 128; }

    void noteOn (int note, double beats, int velocity)
    {
        if (isNoteNumber (note))
            pending[(size_t) note].push_back ({ beats, velocity });
    }

    void noteOff (int note, double beats, std::vector<DawMidiNote>& out)
    {
        if (! isNoteNumber (note))
            return;
        auto& stack = pending[(size_t) note];
        if (stack.empty())
            return;
        const auto on = stack.back();
        stack.pop_back();
        out.push_back (makeNote (note, on, std::max (beats - on.beats, shortestNote)));
    }

    /** Notes never released: by ascending note number, in arrival order within a note. */
    void finish (std::vector<DawMidiNote>& out)
    {
        for (int note = 0; note < 128; ++note)
            for (const auto& on : pending[(size_t) note])
                out.push_back (makeNote (note, on, pendingNoteLength));
    }

private:
    static DawMidiNote makeNote (int note, PendingNote on, double length)
    {
        DawMidiNote n;
        // A file's delta times can place a note years away; like a note from the page, it stops
        // at the furthest playhead position, so an export of the song ends.
        n.start = dawclips::beatsWithin (on.beats, 0.0, 0.0);
        n.length = std::min (length, DawTransportState::maxPositionBeats);
        n.note = note;
        n.velocity = on.velocity;
        n.tune = 0.0f;
        return n;
    }

    std::array<std::vector<PendingNote>, 128> pending;
};

bool isChannelEvent (const juce::MidiMessage& m) noexcept
{
    const auto status = m.getRawDataSize() > 0 ? m.getRawData()[0] : 0;
    return status >= 0x80 && status < 0xF0;
}

/** Reads the meta events that shape the project; malformed (too short) events are skipped. */
void readMeta (const juce::MidiMessage& m, ImportedProject& project, ImportedTrack& track)
{
    const auto type = m.getMetaEventType();
    const auto length = m.getMetaEventLength();
    const auto* data = m.getMetaEventData();

    if (type == metaTempo && length >= 3)
    {
        const auto micros = ((unsigned) data[0] << 16) | ((unsigned) data[1] << 8) | data[2];
        if (micros > 0)
            project.bpm = 60.0 / (micros / 1000000.0);
    }
    else if (type == metaTimeSignature && length >= 2 && data[1] <= largestDenominatorExponent)
    {
        project.numerator = data[0];
        project.denominator = 1 << data[1];
    }
    else if (type == metaTrackName)
    {
        track.name = cleanMetaText (m);
    }
}
} // namespace

double ImportedTrack::clipLengthBeats() const noexcept
{
    double end = 0.0;
    for (const auto& n : notes)
        end = std::max (end, n.start + n.length);
    // Beat arithmetic on tick fractions may land a hair above a whole beat.
    return std::min (std::ceil (end - 1.0e-9), DawTransportState::maxPositionBeats);
}

int ticksPerQuarterNote (const juce::MidiFile& file) noexcept
{
    const auto format = file.getTimeFormat();
    return format > 0 ? format : 960;
}

juce::String cleanMetaText (const juce::MidiMessage& meta)
{
    const auto* bytes = reinterpret_cast<const char*> (meta.getMetaEventData());
    const auto length = std::max (meta.getMetaEventLength(), 0);
    juce::String decoded;
    if (juce::CharPointer_UTF8::isValidString (bytes, length))
        decoded = juce::String::fromUTF8 (bytes, length);
    else
        for (int i = 0; i < length; ++i)
            decoded += (juce::juce_wchar) (unsigned char) bytes[i];

    juce::String cleaned;
    for (auto p = decoded.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7F)
            cleaned += c;
    }
    return cleaned;
}

ImportedProject readProject (const juce::MidiFile& file)
{
    ImportedProject project;
    const double ticks = ticksPerQuarterNote (file);

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& sequence = *file.getTrack (t);
        if (sequence.getNumEvents() == 0)
            continue;

        ImportedTrack track;
        track.name = "Pista " + juce::String (t + 1);
        NotePairing pairing;

        for (const auto* holder : sequence)
        {
            const auto& m = holder->message;
            const double beats = m.getTimeStamp() / ticks;
            if (m.isMetaEvent())
                readMeta (m, project, track);
            else if (isChannelEvent (m) && m.getChannel() == 10)
                track.percussion = true;

            if (m.isProgramChange())
                track.program = m.getProgramChangeNumber();
            else if (m.isNoteOn())
                pairing.noteOn (m.getNoteNumber(), beats, m.getVelocity());
            else if (m.isNoteOff())
                pairing.noteOff (m.getNoteNumber(), beats, track.notes);
        }
        pairing.finish (track.notes);
        project.tracks.push_back (std::move (track));
    }
    return project;
}
} // namespace dawimport
