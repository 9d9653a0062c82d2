// The MIDI preview pattern of a track: started and stopped from the page, looped seamlessly by the
// rendering thread into the track's block whether or not the transport runs, through the track's
// transposition and instrument like clip notes.
#include "daw/DawEngine.h"
#include "audio/JsonGuard.h"

#include <algorithm>
#include <cmath>

using dawclips::beatsWithin;

namespace
{
constexpr int previewChannel = 1;
constexpr int tuneController = 102;
constexpr int maxSegments = 16;
constexpr double epsilonBeats = 1.0e-9;
constexpr double defaultLength = 4.0;
constexpr double minimumLength = 0.0625;
} // namespace

void DawMidiPreview::gather (juce::MidiBuffer& midi, const DawClipAudio::BlockTiming& block, int shift) noexcept
{
    const double length = clip.length, p = block.samplesPerBeat;
    const int n = block.numSamples;
    if (clip.notes.empty() || length <= 0.0 || p <= 0.0 || n < 1)
        return;

    double u = positionBeats >= 0.0 && positionBeats < length ? positionBeats : 0.0;
    double toFill = n / p, filled = 0.0;
    for (int segment = 0; segment < maxSegments && toFill > epsilonBeats; ++segment)
    {
        const double w = u + std::min (length - u, toFill);
        const auto offsetOf = [&] (double beat) { return std::clamp ((int) (p * (filled + beat - u)), 0, n - 1); };
        const auto played = [shift] (const DawMidiNote& note) { return std::clamp ((note.note & 127) + shift, 0, 127); };

        // Releases of notes held over the wrap go first: a note ending exactly where the pattern
        // starts again must not cut the same note starting there.
        for (const auto& note : clip.notes)
        {
            const double end = note.start + note.length;
            if (note.start >= length || end < length)
                continue;
            const double wrapped = std::fmod (end, length);
            if (u <= wrapped && wrapped < w)
                midi.addEvent (juce::MidiMessage::noteOff (previewChannel, played (note), (juce::uint8) 0), offsetOf (wrapped));
        }

        for (const auto& note : clip.notes)
        {
            if (note.start >= length)
                break;
            int on = -1;
            if (u <= note.start && note.start < w)
            {
                on = offsetOf (note.start);
                if (note.tune != 0.0f)
                    midi.addEvent (juce::MidiMessage::controllerEvent (
                                       previewChannel, tuneController,
                                       64 + (int) std::lround (std::clamp (note.tune, -24.0f, 24.0f))),
                                   on);
                midi.addEvent (juce::MidiMessage::noteOn (previewChannel, played (note),
                                                          (juce::uint8) std::clamp (note.velocity, 1, 127)),
                               on);
            }
            const double end = note.start + note.length;
            if (end < length && u <= end && end < w)
            {
                int off = offsetOf (end);
                if (on >= 0 && off <= on)
                    off = std::min (on + 1, n - 1);
                midi.addEvent (juce::MidiMessage::noteOff (previewChannel, played (note), (juce::uint8) 0), off);
            }
        }

        filled += w - u;
        toFill -= w - u;
        u = w >= length - epsilonBeats ? 0.0 : w;
    }
    positionBeats = u;
}

void DawEngine::startMidiPreview (int slot, const juce::String& notes)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr)
        return;
    const auto parsed = qoraudio::parseJsonWithinLimits (notes);
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return;

    DawClipMidi pattern;
    pattern.id = -1;
    pattern.length = defaultLength;
    if (object->hasProperty ("length"))
        pattern.length = beatsWithin (object->getProperty ("length"), defaultLength, minimumLength);
    if (const auto* list = object->getProperty ("notes").getArray())
    {
        pattern.notes.reserve ((size_t) list->size());
        for (const auto& element : *list)
        {
            if (element.getDynamicObject() == nullptr)
                continue;
            DawMidiNote note;
            note.fromVar (element);
            pattern.notes.push_back (note);
        }
    }
    pattern.sortNotes();
    {
        // The previous pattern comes out into `pattern` and is freed outside the lock the
        // rendering thread tries.
        const std::lock_guard<std::mutex> lock (track->live.preview.lock);
        std::swap (track->live.preview.clip, pattern);
        track->live.preview.positionBeats = 0.0;
    }
    track->previewActive = true;
}

void DawEngine::stopMidiPreview (int slot)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    auto& track = model.tracks[(size_t) slot];
    // The release travels inside the track's next rendered block, with tail-off.
    if (track.previewActive.exchange (false))
        track.requestAllNotesOff();
}
