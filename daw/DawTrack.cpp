// Track slot: clip list changes, reset and the clip and note reports.
#include "daw/DawTrack.h"

#include "daw/DawJsonText.h"
#include "sampler/QORVoice.h"

#include <algorithm>

using dawjson::fixed;

// Each track owns numVoices voices. Both note-end tables start at -1, the value clearState also
// puts back into noteEndBeats.
DawTrack::DawTrack()
{
    for (int v = 0; v < numVoices; ++v)
        synth.addVoice (new QORVoice (&synth));
    // Every event at its own sample: the default sub-block of 32 samples would move events
    // early and swallow notes shorter than that.
    synth.setMinimumRenderingSubdivisionSize (1, true);
    // The event buffer and clip scratch are sized once here, before the track renders.
    blockMidi.ensureSize (midiBufferBytes);
    clipScratch.setSize (2, clipScratchSamples);
    noteEndBeats.fill (-1.0);
    pendingNoteEnds.fill (-1.0);
}

// Every shown caller holds clipLock. Raising clipLayoutStamp puts the change into the key
// cachedProjectLengthBeats builds, so the project length is measured again after any change to a
// clip list.
void DawTrack::rewriteClipCount() noexcept
{
    clipCount = (int) (midiClips.size() + audioClips.size());
    ++clipLayoutStamp;
}

// Notes are sorted before the lock is taken. The id comes from nextClipId under clipLock, and
// back() is read before unlocking, so the id returned is the one just given.
int DawTrack::addClip (DawClipMidi clip)
{
    clip.sortNotes();
    const std::lock_guard<std::mutex> lock (clipLock);
    clip.id = nextClipId++;
    midiClips.push_back (std::move (clip));
    rewriteClipCount();
    return midiClips.back().id;
}

// The generation returned with the id lets removeClipOfGeneration refuse a removal after
// clearState, which restarts ids at 1, so a stale id cannot hit a new clip that reused it.
std::pair<int, int> DawTrack::addAudioClip (std::unique_ptr<DawClipAudio> clip)
{
    const std::lock_guard<std::mutex> lock (clipLock);
    clip->id = nextClipId++;
    const int id = clip->id;
    audioClips.push_back (std::move (clip));
    rewriteClipCount();
    return { id, generation.load() };
}

bool DawTrack::removeClip (int id)
{
    return removeClipInGeneration (id, std::nullopt);
}

bool DawTrack::removeClipOfGeneration (int id, int wanted)
{
    return removeClipInGeneration (id, wanted);
}

// With no wanted generation the removal is unconditional. The check runs under the same lock as
// the erase. Every clip carrying the id goes, from both lists.
bool DawTrack::removeClipInGeneration (int id, std::optional<int> wanted)
{
    std::vector<std::unique_ptr<DawClipAudio>> removedAudio;
    bool removed = false;
    {
        const std::lock_guard<std::mutex> lock (clipLock);
        // A refused removal leaves the lists and the layout stamp untouched.
        if (wanted.has_value() && generation.load() != *wanted)
            return false;
        const auto midiBefore = midiClips.size();
        std::erase_if (midiClips, [id] (const DawClipMidi& c) { return c.id == id; });
        removed = midiClips.size() != midiBefore;

        for (auto it = audioClips.begin(); it != audioClips.end();)
        {
            if ((*it)->id == id)
            {
                // Removed audio clips move into removedAudio and are destroyed when the function
                // returns, after clipLock is released.
                removedAudio.push_back (std::move (*it));
                it = audioClips.erase (it);
            }
            else
            {
                ++it;
            }
        }
        removed = removed || ! removedAudio.empty();
        // Runs even when nothing matched, so the layout stamp rises anyway.
        rewriteClipCount();
    }
    // Readers are closed here, outside the lock the audio thread tries.
    if (removed)
        eraseClipFx (id);
    return removed;
}

// The vectors are declared before the lock guard, so the guard unlocks first and the old clips are
// freed after it. Unlike clearState, ids and generation keep counting.
void DawTrack::clearClips()
{
    {
        std::vector<DawClipMidi> oldMidi;
        std::vector<std::unique_ptr<DawClipAudio>> oldAudio;
        const std::lock_guard<std::mutex> lock (clipLock);
        oldMidi.swap (midiClips);
        oldAudio.swap (audioClips);
        rewriteClipCount();
    }
    eraseAllClipFx();
}

// Restarting ids and raising the generation happen under one lock, so a pending generation-checked
// removal sees both together.
void DawTrack::clearState()
{
    {
        std::vector<DawClipMidi> oldMidi;
        std::vector<std::unique_ptr<DawClipAudio>> oldAudio;
        const std::lock_guard<std::mutex> lock (clipLock);
        oldMidi.swap (midiClips);
        oldAudio.swap (audioClips);
        nextClipId = 1;
        rewriteClipCount();
        ++generation;
    }
    currentClipId = -1;
    currentClipPan = 0.0f;
    currentClipEnd = 0.0;
    noteEndBeats.fill (-1.0);
    // The exchange clears the flag and tests it in one step, so notes are released only if a
    // preview was playing.
    if (previewActive.exchange (false))
        synth.allNotesOff (0, true);
    // The caller keeps the rendering thread out: notes played into the slot's previous track
    // must not sound on the next one.
    live.queue.discardAll();
    cancelCapture();
    clearFx();

    volume = 0.9f;
    pan = 0.0f;
    muted = false;
    soloed = false;
    level = 0.0f;
    octave = 0;
    semitone = 0;
    pitch = 0.0f;
    synth.playbackRate = 1.0f;
    inputChannel = -1;
    monitoring = false;
}

// Voices are stopped without tails before the sounds they play are cleared.
void DawTrack::dropInstrument()
{
    synth.allNotesOff (0, false);
    synth.clearSounds();
}

// The clip fields are copied under clipLock and formatted after it is released. MIDI clips come
// first (ty 0), then audio clips (ty 1). pan, mu and rev appear only when they differ from 0 or
// false.
juce::String DawTrack::getClipsJson (double bpm)
{
    std::vector<MiniMidiClip> midi;
    std::vector<MiniAudioClip> audio;
    {
        const std::lock_guard<std::mutex> lock (clipLock);
        midi.reserve (midiClips.size());
        for (const auto& c : midiClips)
            midi.push_back ({ c.id, c.start, c.length, (int) c.notes.size(), c.gain, c.fadeIn, c.fadeOut, c.pan, c.muted });
        audio.reserve (audioClips.size());
        for (const auto& c : audioClips)
            audio.push_back ({ c->id, c->start, c->lengthBeats (bpm), c->fileSeconds(), c->offset, c->gain.load(),
                               c->stretch.load(), c->fadeIn.load(), c->fadeOut.load(), c->filePath,
                               c->reversed.load(), c->pan, c->muted });
    }

    juce::String json;
    // A size estimate only: a longer text still grows the string.
    json.preallocateBytes ((midi.size() * 100) + (audio.size() * 200) + 2);
    json << '[';
    bool first = true;
    const auto separate = [&] { if (! first) json << ','; first = false; };
    for (const auto& c : midi)
    {
        separate();
        json << "{\"id\":" << c.id << ",\"ty\":0,\"start\":" << fixed (c.start, 4) << ",\"len\":" << fixed (c.length, 4)
             << ",\"notes\":" << c.noteCount << ",\"g\":" << fixed (c.gain, 3) << ",\"fi\":" << fixed (c.fadeIn, 4)
             << ",\"fo\":" << fixed (c.fadeOut, 4);
        if (c.pan != 0.0f)
            json << ",\"pan\":" << fixed (c.pan, 3);
        if (c.muted)
            json << ",\"mu\":1";
        json << '}';
    }
    for (const auto& c : audio)
    {
        separate();
        json << "{\"id\":" << c.id << ",\"ty\":1,\"start\":" << fixed (c.start, 4) << ",\"len\":" << fixed (c.lengthBeats, 4)
             << ",\"dur\":" << fixed (c.fileSeconds, 3) << ",\"off\":" << fixed (c.offset, 3) << ",\"g\":" << fixed (c.gain, 2)
             << ",\"st\":" << fixed (c.stretch, 3) << ",\"fi\":" << fixed (c.fadeIn, 3) << ",\"fo\":" << fixed (c.fadeOut, 3);
        if (c.reversed)
            json << ",\"rev\":1";
        if (c.pan != 0.0f)
            json << ",\"pan\":" << fixed (c.pan, 3);
        if (c.muted)
            json << ",\"mu\":1";
        json << ",\"file\":" << dawjson::quoted (c.filePath) << '}';
    }
    json << ']';
    return json;
}

// An unknown id gives the same "[]" as a clip without notes.
juce::String DawTrack::getClipNotesJson (int id)
{
    std::vector<DawMidiNote> notes;
    {
        const std::lock_guard<std::mutex> lock (clipLock);
        const auto clip = std::find_if (midiClips.begin(), midiClips.end(), [id] (const DawClipMidi& c) { return c.id == id; });
        if (clip == midiClips.end())
            return "[]";
        notes = clip->notes;
    }

    juce::String json;
    json.preallocateBytes (notes.size() * 48 + 2);
    json << '[';
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        if (i > 0)
            json << ',';
        json << "{\"b\":" << fixed (n.start, 4) << ",\"l\":" << fixed (n.length, 4) << ",\"n\":" << n.note
             << ",\"v\":" << n.velocity;
        // The tune key is written only for a nonzero tune.
        if (n.tune != 0.0f)
            json << ",\"t\":" << fixed (n.tune, 2);
        json << '}';
    }
    json << ']';
    return json;
}

// 0 with no clips. Audio clip ends depend on bpm, so the result changes with the tempo.
double DawTrack::getEndBeats (double bpm)
{
    const std::lock_guard<std::mutex> lock (clipLock);
    double end = 0.0;
    for (const auto& c : midiClips)
        end = std::max (end, c.endBeats());
    for (const auto& c : audioClips)
        end = std::max (end, c->endBeats (bpm));
    return end;
}
