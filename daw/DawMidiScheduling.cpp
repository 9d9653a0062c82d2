// MIDI clip notes scheduled sample-exactly into a track's synthesiser, with the note-offs of
// sounding notes kept in the track's own table so that no skipped block can leave a note hanging;
// the preview pattern and the notes played live join the same block. Runs on the rendering thread.
#include "daw/DawTrack.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int tuneController = 102;
constexpr int clipMidiChannel = 1;
/** Beats a forgotten current clip stays current past its end, so clip effect tails can finish. */
constexpr double currentClipGraceBeats = 2.0;

/** The playhead is a running sum of block lengths in beats; a hair of tolerance keeps its
    rounding from moving an event that falls exactly on a sample one sample early. */
constexpr double offsetTolerance = 1.0e-6;

int sampleOffset (double beats, double samplesPerBeat, int numSamples) noexcept
{
    return std::clamp ((int) (samplesPerBeat * beats + offsetTolerance), 0, numSamples - 1);
}
} // namespace

void DawTrack::prepareToRender (double rate, int maxBlock)
{
    if (rate > 0.0)
    {
        synth.setCurrentPlaybackSampleRate (rate);
        sampleRate = rate;
    }
    if (clipScratch.getNumSamples() < maxBlock)
        clipScratch.setSize (2, maxBlock, false, true, true);
}

void DawTrack::gatherBlockMidi (const DawClipAudio::BlockTiming& block, int shift) noexcept
{
    const double s = block.startBeat, p = block.samplesPerBeat;
    const int n = block.numSamples;
    const double e = s + n / p;
    const DawClipMidi* current = nullptr;

    for (const auto& clip : midiClips)
    {
        if (clip.muted)
            continue;
        if (clip.start <= s && s < clip.start + clip.length && (current == nullptr || clip.start >= current->start))
            current = &clip;
        if (e <= clip.start || clip.start + clip.length < s)
            continue;

        for (const auto& note : clip.notes)
        {
            if (note.start >= clip.length)
                break;
            const double a = clip.start + note.start;
            const double b = clip.start + std::min (clip.length, note.start + note.length);
            if (e <= a)
                break;
            if (a < s)
                continue;

            double scale = clip.gain;
            if (clip.fadeIn > 0.0 && note.start < clip.fadeIn)
                scale *= note.start / clip.fadeIn;
            if (clip.fadeOut > 0.0 && note.start > clip.length - clip.fadeOut)
                scale *= (clip.length - note.start) / clip.fadeOut;
            const int velocity = std::clamp ((int) (note.velocity * scale + 0.5), 1, 127);
            const int played = std::clamp ((note.note & 127) + shift, 0, 127);
            const int on = sampleOffset (a - s, p, n);
            if (note.tune != 0.0f)
                blockMidi.addEvent (juce::MidiMessage::controllerEvent (
                                        clipMidiChannel, tuneController,
                                        64 + (int) std::lround (std::clamp (note.tune, -24.0f, 24.0f))),
                                    on);
            blockMidi.addEvent (juce::MidiMessage::noteOn (clipMidiChannel, played, (juce::uint8) velocity), on);

            if (a < b && b < e)
            {
                int off = sampleOffset (b - s, p, n);
                if (off <= on)
                    off = std::min (on + 1, n - 1);
                blockMidi.addEvent (juce::MidiMessage::noteOff (clipMidiChannel, played, (juce::uint8) 0), off);
                pendingNoteEnds[(size_t) played] = -1.0;
            }
            else
            {
                pendingNoteEnds[(size_t) played] = b;
            }
        }
    }

    if (current != nullptr)
    {
        currentClipId = current->id;
        currentClipEnd = current->endBeats();
        currentClipPan = current->pan;
    }
    else if (currentClipId >= 0 && s >= currentClipEnd + currentClipGraceBeats)
    {
        currentClipId = -1;
        currentClipPan = 0.0f;
    }
}

bool DawTrack::renderMidi (juce::AudioBuffer<float>& output, const DawClipAudio::BlockTiming& block,
                           bool transportPlaying, bool waitForLocks) noexcept
{
    // The synthesiser's lock is held for the whole block, so what this block takes from the live
    // queue and the preview pattern always reaches the voices; a live block that cannot have the
    // lock at once takes nothing and leaves every request pending.
    const auto& synthLock = synth.getSynthLock();
    if (waitForLocks)
        synthLock.enter();
    else if (! synthLock.tryEnter())
        return false;
    renderMidiLocked (output, block, transportPlaying, waitForLocks);
    synthLock.exit();
    return true;
}

void DawTrack::renderMidiLocked (juce::AudioBuffer<float>& output, const DawClipAudio::BlockTiming& block,
                                 bool transportPlaying, bool waitForLocks) noexcept
{
    const int n = block.numSamples;
    const double s = block.startBeat, p = block.samplesPerBeat;
    const bool tempoValid = p > 0.0;
    const int shift = octave.load() * 12 + semitone.load();
    blockMidi.clear();
    pendingNoteEnds = noteEndBeats;

    // Stop and seek silence the voices through the block itself, never by taking the
    // synthesiser's lock from outside the render.
    if (allNotesOffPending.exchange (false))
    {
        for (int channel = 1; channel <= 16; ++channel)
            blockMidi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        pendingNoteEnds.fill (-1.0);
    }

    // Note-offs come from the table of sounding notes, not from the clip list: a clip list that
    // is busy, edited or emptied cannot keep a note from ending. Overdue ones go at sample 0.
    if (tempoValid)
    {
        const double e = s + n / p;
        for (int note = 0; note < 128; ++note)
        {
            const double b = pendingNoteEnds[(size_t) note];
            if (b >= 0.0 && b < e)
            {
                blockMidi.addEvent (juce::MidiMessage::noteOff (clipMidiChannel, note, (juce::uint8) 0),
                                    sampleOffset (b - s, p, n));
                pendingNoteEnds[(size_t) note] = -1.0;
            }
        }
    }

    if (transportPlaying && tempoValid)
    {
        std::unique_lock<std::mutex> guard (clipLock, std::defer_lock);
        if (waitForLocks)
            guard.lock();
        else
            (void) guard.try_lock();
        if (guard.owns_lock())
            gatherBlockMidi (block, shift);
    }

    // The preview pattern and live playing belong to the device, never to an offline render.
    if (! waitForLocks)
    {
        if (tempoValid && previewActive.load())
        {
            std::unique_lock<std::mutex> guard (live.preview.lock, std::try_to_lock);
            if (guard.owns_lock())
                live.preview.gather (blockMidi, block, shift);
        }
        // Played notes are not transposed: the player hears the key pressed.
        live.queue.drain (DawTrackLiveInput::maxEventsPerBlock, [this] (const juce::uint8* bytes, int size) {
            blockMidi.addEvent (bytes, size, 0);
        });
    }

    synth.renderNextBlock (output, blockMidi, 0, n);
    noteEndBeats = pendingNoteEnds;
}
