// Field edits of existing clips: position, size, trim, stretch, gain, fades, pan, mute and the
// notes of a MIDI clip. Each finds the clip by id under its track's clipLock and stores clamped
// values; a placeholder still decoding takes the edits like a loaded clip (a trim waits as a
// pending trim).
#include "daw/DawEngine.h"

#include "audio/JsonGuard.h"

#include <algorithm>

using dawclips::beatsWithin;
using dawclips::finiteOr;

namespace
{
// The floor passed to beatsWithin for every MIDI clip length set by a resize or a stretch.
constexpr double minimumMidiClipLength = 0.0625;
// Divisors smaller than this are not scaled by: stretchMidiClip keeps the notes as they are and
// stretchAudioClip keeps the old stretch, though both still store the new start.
constexpr double minimumScalableLength = 1.0e-9;

// Stands in for the clip kind an edit does not apply to: returning false makes editClip go on
// searching the other list, or report the clip as not found.
struct NoEdit
{
    template <typename Clip>
    bool operator() (Clip&) const { return false; }
};
} // namespace

// Searches the track's MIDI and audio lists for the id, in the order midiFirst gives, all under
// clipLock. Within a list the first clip with that id gets the edit. An invalid slot returns false
// without taking the lock.
template <typename MidiEdit, typename AudioEdit>
bool DawEngine::editClip (int slot, int clipId, bool midiFirst, MidiEdit&& midiEdit, AudioEdit&& audioEdit)
{
    if (! DawProjectModel::isSlot (slot))
        return false;
    auto& track = model.tracks[(size_t) slot];
    const std::lock_guard<std::mutex> lock (track.clipLock);

    const auto editMidi = [&] {
        for (auto& clip : track.midiClips)
            if (clip.id == clipId)
                return midiEdit (clip);
        return false;
    };
    const auto editAudio = [&] {
        for (auto& clip : track.audioClips)
            if (clip->id == clipId)
                return audioEdit (*clip);
        return false;
    };
    // Short-circuit: the second list is searched only when the first one yields no edit.
    const bool edited = midiFirst ? (editMidi() || editAudio()) : (editAudio() || editMidi());
    // The layout stamp moves only when an edit returned true.
    if (edited)
        ++track.clipLayoutStamp;
    return edited;
}

bool DawEngine::moveClip (int slot, int clipId, double startBeats)
{
    const double start = beatsWithin (startBeats, 0.0, 0.0);
    return editClip (slot, clipId, true,
                     [start] (DawClipMidi& c) { c.start = start; return true; },
                     [start] (DawClipAudio& c) { c.start = start; return true; });
}

bool DawEngine::trimClip (int slot, int clipId, double startBeats, double offsetSeconds, double durationSeconds)
{
    const double start = beatsWithin (startBeats, 0.0, 0.0);
    // Only audio clips can be trimmed; a MIDI clip with this id is left untouched and the call
    // returns false.
    return editClip (slot, clipId, false, NoEdit(), [&] (DawClipAudio& c) {
        c.start = start;
        c.setTrim (offsetSeconds, durationSeconds);
        return true;
    });
}

bool DawEngine::setClipStretch (int slot, int clipId, double stretch)
{
    // A non-finite stretch becomes 1, and the value is held to [0.25, 4]: a request of 10 stores
    // 4.
    const double value = std::clamp (finiteOr (stretch, 1.0), 0.25, 4.0);
    const bool found = editClip (slot, clipId, false, NoEdit(), [value] (DawClipAudio& c) { c.stretch = value; return true; });
    // The stretch sets how many beats an audio clip spans on the timeline, so the revision is
    // bumped as well.
    if (found)
        model.bumpRevision();
    return found;
}

bool DawEngine::setClipGain (int slot, int clipId, float gain)
{
    // A non-finite gain becomes 1, then the gain is held to [0, 2].
    const auto value = (float) std::clamp (finiteOr (gain, 1.0), 0.0, 2.0);
    return editClip (slot, clipId, false,
                     [value] (DawClipMidi& c) { c.gain = value; return true; },
                     [value] (DawClipAudio& c) { c.gain = value; return true; });
}

bool DawEngine::setClipFades (int slot, int clipId, double fadeIn, double fadeOut)
{
    // A non-finite fade becomes 0 before either clip kind applies its own units.
    const double in = finiteOr (fadeIn, 0.0);
    const double out = finiteOr (fadeOut, 0.0);
    return editClip (
        slot, clipId, false,
        [in, out] (DawClipMidi& c) {
            c.fadeIn = beatsWithin (in, 0.0, 0.0);
            c.fadeOut = beatsWithin (out, 0.0, 0.0);
            return true;
        },
        [in, out] (DawClipAudio& c) {
            // Audio fades are file seconds (playback multiplies them by the file's sample rate),
            // capped at 30.
            c.fadeIn = (float) std::clamp (in, 0.0, 30.0);
            c.fadeOut = (float) std::clamp (out, 0.0, 30.0);
            return true;
        });
}

bool DawEngine::setClipPan (int slot, int clipId, float pan)
{
    // A non-finite pan becomes 0, i.e. centre, and the pan is held to [-1, 1].
    const auto value = (float) std::clamp (finiteOr (pan, 0.0), -1.0, 1.0);
    return editClip (slot, clipId, true,
                     [value] (DawClipMidi& c) { c.pan = value; return true; },
                     [value] (DawClipAudio& c) { c.pan = value; return true; });
}

bool DawEngine::setClipMute (int slot, int clipId, bool muted)
{
    return editClip (slot, clipId, true,
                     [muted] (DawClipMidi& c) { c.muted = muted; return true; },
                     [muted] (DawClipAudio& c) { c.muted = muted; return true; });
}

bool DawEngine::resizeMidiClip (int slot, int clipId, double startBeats, double lengthBeats)
{
    const double start = beatsWithin (startBeats, 0.0, 0.0);
    const double length = beatsWithin (lengthBeats, 4.0, minimumMidiClipLength);
    const bool found = editClip (slot, clipId, true,
                                 [&] (DawClipMidi& c) {
                                     c.start = start;
                                     c.length = length;
                                     return true;
                                 },
                                 NoEdit());
    if (found)
        model.bumpRevision();
    return found;
}

bool DawEngine::stretchMidiClip (int slot, int clipId, double startBeats, double lengthBeats)
{
    const double start = beatsWithin (startBeats, 0.0, 0.0);
    const double length = beatsWithin (lengthBeats, 4.0, minimumMidiClipLength);
    const bool found = editClip (slot, clipId, true,
                                 [&] (DawClipMidi& c) {
                                     // Notes scale by new length over old length. For example,
                                     // growing a clip from 4 to 8 beats gives a scale of 2, so a
                                     // note at 1.5 lasting 0.5 moves to 3.0 and lasts 1.0.
                                     if (c.length > minimumScalableLength)
                                     {
                                         const double scale = length / c.length;
                                         for (auto& note : c.notes)
                                         {
                                             note.start = beatsWithin (note.start * scale, 0.0, 0.0);
                                             note.length = beatsWithin (note.length * scale, 0.25, 0.0);
                                         }
                                     }
                                     c.start = start;
                                     c.length = length;
                                     return true;
                                 },
                                 NoEdit());
    if (found)
        model.bumpRevision();
    return found;
}

bool DawEngine::stretchAudioClip (int slot, int clipId, double startBeats, double targetBeats)
{
    const double start = beatsWithin (startBeats, 0.0, 0.0);
    const double target = finiteOr (targetBeats, 0.0);
    // The tempo is read once, before the lock, so the stretch is worked out at the tempo of the
    // moment of the call.
    const double bpm = transport.bpm.load();
    const bool found = editClip (slot, clipId, false, NoEdit(), [&] (DawClipAudio& c) {
        // Beats the material spans at stretch 1. For example, 2 s at 120 bpm is 4 beats, so a
        // target of 6 beats stores a stretch of 1.5.
        const double unstretchedBeats = c.visibleSeconds() * bpm / 60.0;
        // A target of zero or below, or a clip with no material, keeps the old stretch and only
        // moves the clip.
        if (target > 0.0 && unstretchedBeats > minimumScalableLength)
            c.stretch = std::clamp (target / unstretchedBeats, 0.25, 4.0);
        c.start = start;
        return true;
    });
    if (found)
        model.bumpRevision();
    return found;
}

bool DawEngine::updateClipNotes (int slot, int clipId, const juce::String& notesJson)
{
    if (! DawProjectModel::isSlot (slot))
        return false;
    const auto parsed = qoraudio::parseJsonWithinLimits (notesJson);
    const auto* elements = parsed.getArray();
    if (elements == nullptr)
        return false;

    // Built and sorted outside the lock, swapped in under it; the old notes are freed after it.
    DawClipMidi replacement;
    replacement.notes.reserve ((size_t) elements->size());
    for (const auto& element : *elements)
    {
        // Elements that are not objects are skipped, so a mixed array still yields its valid
        // notes.
        if (element.getDynamicObject() == nullptr)
            continue;
        DawMidiNote note;
        note.fromVar (element);
        replacement.notes.push_back (note);
    }
    replacement.sortNotes();
    // When no MIDI clip has this id, the parsed notes are dropped and false is returned.
    return editClip (slot, clipId, true,
                     [&] (DawClipMidi& c) {
                         c.notes.swap (replacement.notes);
                         return true;
                     },
                     NoEdit());
}
