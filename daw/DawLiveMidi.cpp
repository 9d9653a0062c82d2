// Notes and controllers played live into the timeline: from the page's keys and from a
// controller through the studio engine's MIDI input, with the drum modes' note maps and the
// table of keys held, so every release reaches the track its press went to.
// Message thread and MIDI thread; nothing here waits for the audio thread: messages go through
// the track's live queue into its next block.
#include "daw/DawEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int liveChannel = 1;
constexpr int tuneController = 102;

struct NoteMapEntry
{
    int from, to;
};

// Drum modes: incoming note -> note played; notes not listed pass unchanged.
constexpr NoteMapEntry mode1Map[] = { { 36, 27 }, { 37, 31 }, { 38, 32 }, { 39, 56 }, { 40, 30 }, { 41, 64 },
                                      { 42, 75 }, { 43, 65 }, { 44, 69 }, { 45, 63 }, { 46, 70 }, { 47, 62 },
                                      { 48, 61 }, { 49, 67 }, { 50, 60 }, { 51, 68 } };
constexpr NoteMapEntry mode2Map[] = { { 40, 64 }, { 43, 75 }, { 44, 70 }, { 47, 63 }, { 50, 62 }, { 51, 56 } };
constexpr NoteMapEntry mode3Map[] = { { 47, 45 }, { 50, 48 } };

template <size_t size>
int lookUp (const NoteMapEntry (&map)[size], int note) noexcept
{
    for (const auto& entry : map)
        if (entry.from == note)
            return entry.to;
    return note;
}

bool isNote (int note) noexcept { return note >= 0 && note < 128; }

juce::uint8 velocityByte (float velocity01) noexcept
{
    return (juce::uint8) std::clamp ((int) std::lround (velocity01 * 127.0f), 1, 127);
}
} // namespace

DawLiveMidiState::DawLiveMidiState()
{
    for (auto& key : heldKeys)
        key = noKey;
}

int DawLiveMidiState::mapNote (int mode, int note) noexcept
{
    switch (mode)
    {
        case 1: return lookUp (mode1Map, note);
        case 2: return lookUp (mode2Map, note);
        case 3: return lookUp (mode3Map, note);
        default: return note;
    }
}

namespace
{
/** The active MIDI track at slot, or null: audio tracks have no instrument to play. */
DawTrack* playableTrack (DawProjectModel& model, int slot) noexcept
{
    auto* track = model.activeTrack (slot);
    return track != nullptr && track->type.load() == DawTrack::midiTrack ? track : nullptr;
}
} // namespace

void DawEngine::dawNoteOn (int slot, int note, float velocity01)
{
    auto* track = playableTrack (model, slot);
    if (track == nullptr || ! isNote (note) || ! std::isfinite (velocity01))
        return;
    const auto velocity = velocityByte (velocity01);
    track->live.queue.push (juce::MidiMessage::noteOn (liveChannel, note, velocity));
    if (track->captureArmed.load())
        track->captureNote (transport.positionBeats.load(), note, velocity, true);
}

void DawEngine::dawNoteOff (int slot, int note)
{
    auto* track = playableTrack (model, slot);
    if (track == nullptr || ! isNote (note))
        return;
    track->live.queue.push (juce::MidiMessage::noteOff (liveChannel, note, (juce::uint8) 0));
    if (track->captureArmed.load())
        track->captureNote (transport.positionBeats.load(), note, 1, false);
}

void DawEngine::dawSendCC (int slot, int cc, int value)
{
    auto* track = playableTrack (model, slot);
    if (track == nullptr || cc < 0 || cc > 127 || cc == tuneController)
        return;
    track->live.queue.push (juce::MidiMessage::controllerEvent (liveChannel, cc, std::clamp (value, 0, 127)));
}

void DawEngine::setMidiInputTarget (int slot, int mode)
{
    live.mode = std::clamp (mode, 0, DawLiveMidiState::numModes - 1);
    const int target = DawProjectModel::isSlot (slot) ? slot : -1;
    if (live.target.exchange (target) == target)
        return;
    // Each key is taken by exchange: a release arriving meanwhile from the controller and this
    // sweep never both release the same note.
    for (auto& key : live.heldKeys)
    {
        const int held = key.exchange (DawLiveMidiState::noKey);
        if (held != DawLiveMidiState::noKey)
            dawNoteOff (DawLiveMidiState::heldSlot (held), DawLiveMidiState::heldNote (held));
    }
}

bool DawEngine::takeControllerMidi (const juce::MidiMessage& message) noexcept
{
    // A release goes where its press went, whatever the target is now.
    if (message.isNoteOff (true))
    {
        const int held = live.heldKeys[(size_t) (message.getNoteNumber() & 127)].exchange (DawLiveMidiState::noKey);
        if (held == DawLiveMidiState::noKey)
            return false;
        dawNoteOff (DawLiveMidiState::heldSlot (held), DawLiveMidiState::heldNote (held));
        return true;
    }

    const int target = live.target.load();
    auto* track = playableTrack (model, target);
    if (track == nullptr)
        return false;

    if (message.isNoteOn())
    {
        const int incoming = message.getNoteNumber();
        const int played = DawLiveMidiState::mapNote (live.mode.load(), incoming);
        // One value holds slot and note, so a retriggered key releases exactly what it held.
        const int previous = live.heldKeys[(size_t) incoming].exchange (DawLiveMidiState::holding (target, played));
        if (previous != DawLiveMidiState::noKey)
            dawNoteOff (DawLiveMidiState::heldSlot (previous), DawLiveMidiState::heldNote (previous));
        dawNoteOn (target, played, message.getFloatVelocity());
        return true;
    }
    if (message.isPitchWheel())
    {
        track->live.queue.push (juce::MidiMessage::pitchWheel (liveChannel, message.getPitchWheelValue()));
        return true;
    }
    if (message.isController())
    {
        // Controller 102 tunes clip notes; a controller's 102 is swallowed, not played.
        if (message.getControllerNumber() != tuneController)
            track->live.queue.push (
                juce::MidiMessage::controllerEvent (liveChannel, message.getControllerNumber(), message.getControllerValue()));
        return true;
    }
    return false;
}
