// The timeline engine's construction and teardown, tracks and their settings, MIDI clips and the
// clip and note reports.
#include "daw/DawEngine.h"

#include "audio/JsonGuard.h"
#include "daw/DawPaths.h"

#include <algorithm>
#include <cmath>

using dawclips::beatsWithin;
using dawclips::finiteOr;

std::shared_ptr<DawEngine> DawEngine::create()
{
    // CreationKey is private, so only create can build an engine, and each engine is therefore
    // owned by a shared_ptr, which shared_from_this needs.
    return std::make_shared<DawEngine> (CreationKey());
}

DawEngine::DawEngine (CreationKey) {}

DawEngine::~DawEngine()
{
    // A load running on the instrument pool ends at its next sample file, so the wait for it
    // below is short.
    stopInstrumentLoads();
    // Nothing may call into the engine while it comes apart; when the owner already unlinked
    // both (as it must when a worker may hold the last share), these do nothing.
    unlinkControllerMidi();
    // The device is detached before the recordings are finished, so no further input block reaches
    // a take while it is being completed.
    unwatchDeviceLoss();
    detachFromDevice();
    finishAllRecordings();
    // Loaders shut down last among these steps, once nothing external can call in and start new
    // work.
    loaders.shutdown();
}

// --- Tracks ------------------------------------------------------------------------------------

int DawEngine::addTrackOfType (const juce::String& name, DawTrack::Type type)
{
    int slot = -1;
    {
        const std::lock_guard<std::mutex> lock (model.structureLock);
        // The slot is created under structureLock. The revision is bumped after the lock is
        // released, and only when a slot was actually given.
        slot = model.createTrackLocked (name, type, transport.deviceSampleRate.load());
    }
    if (slot >= 0)
        model.bumpRevision();
    return slot;
}

void DawEngine::removeTrack (int slot)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    {
        const std::lock_guard<std::mutex> lock (model.structureLock);
        // The revision is bumped even when the slot was already empty.
        model.emptySlotLocked (slot);
    }
    model.bumpRevision();
}

void DawEngine::clearAllTracks()
{
    // Each removal takes the lock on its own and bumps the revision, so clearing runs slots 31
    // down to 0 with up to 32 bumps.
    for (int slot = numSlots - 1; slot >= 0; --slot)
        removeTrack (slot);
}

void DawEngine::setTrackName (int slot, const juce::String& name)
{
    model.setTrackName (slot, name);
}

void DawEngine::setTrackVolume (int slot, float volume)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].volume = (float) std::clamp (finiteOr (volume, 0.9), 0.0, 1.5);
}

void DawEngine::setTrackPan (int slot, float pan)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].pan = (float) std::clamp (finiteOr (pan, 0.0), -1.0, 1.0);
}

void DawEngine::setTrackMute (int slot, bool muted)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].muted = muted;
}

void DawEngine::setTrackSolo (int slot, bool soloed)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].soloed = soloed;
}

void DawEngine::setTrackMonitoring (int slot, bool monitoring)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].monitoring = monitoring;
}

void DawEngine::setTrackOctave (int slot, int octave)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].octave = std::clamp (octave, -3, 3);
}

void DawEngine::setTrackSemitone (int slot, int semitone)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].semitone = std::clamp (semitone, -12, 12);
}

void DawEngine::setTrackPitch (int slot, float semitones)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    auto& track = model.tracks[(size_t) slot];
    // Four octaves either way is beyond any fine tuning; further out the ratio would overflow the
    // voices' read position into infinity and NaN.
    const auto pitch = (float) std::clamp (finiteOr (semitones, 0.0), -maxTrackPitchSemitones, maxTrackPitchSemitones);
    track.pitch = pitch;
    // The playback rate is 2^(pitch/12): 12 semitones give 2.0, and the ±48 limits give 16 and
    // 1/16.
    track.synth.playbackRate = (float) std::pow (2.0, pitch / 12.0);
}

void DawEngine::setTrackInput (int slot, int inputChannel)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].inputChannel = inputChannel;
}

void DawEngine::setTrackSounds (int slot, const juce::ReferenceCountedArray<QORSound>& sounds)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    // Instruments arrive from loading threads; the live callback skips the track meanwhile.
    const std::lock_guard<std::mutex> structure (model.structureLock);
    auto& synth = model.tracks[(size_t) slot].synth;
    synth.allNotesOff (0, false);
    synth.clearSounds();
    model.setTrackInstrument (slot, {});
    for (auto* sound : sounds)
        synth.addSound (sound);
}

DawTrackSnapshot DawEngine::getTrackSnapshot (int slot)
{
    // The snapshot is read without structureLock; for an invalid slot it holds the defaults
    // (inactive, volume 0).
    DawTrackSnapshot s;
    if (! DawProjectModel::isSlot (slot))
        return s;
    auto& t = model.tracks[(size_t) slot];
    s.active = t.active;
    s.type = t.type;
    s.name = model.getTrackName (slot);
    s.volume = t.volume;
    s.pan = t.pan;
    s.pitch = t.pitch;
    s.pitchRatio = t.synth.playbackRate;
    s.muted = t.muted;
    s.soloed = t.soloed;
    s.monitoring = t.monitoring;
    s.octave = t.octave;
    s.semitone = t.semitone;
    s.inputChannel = t.inputChannel;
    s.clipCount = t.clipCount;
    s.numSounds = t.synth.getNumSounds();
    return s;
}

// --- Root folder, loading message, revision, tempo ----------------------------------------------

void DawEngine::setRootPath (const juce::String& path)
{
    // The path is normalised by cleanPagePath before it is stored.
    model.setRootPath (dawpaths::cleanPagePath (path));
}

juce::String DawEngine::getRootPath() const { return model.getRootPath(); }
void DawEngine::setLoadLog (const juce::String& text) { model.setLoadLog (text); }
juce::String DawEngine::getLastLoadLog() const { return model.getLastLoadLog(); }
int DawEngine::getStructureRevision() const noexcept { return model.structureRevision.load(); }
void DawEngine::setBpm (double bpm) { transport.setBpm (bpm); }
double DawEngine::getBpm() const noexcept { return transport.bpm.load(); }
void DawEngine::setTimeSignature (int numerator, int denominator) { transport.setTimeSignature (numerator, denominator); }
int DawEngine::getTimeSigNumerator() const noexcept { return transport.timeSigNumerator.load(); }
int DawEngine::getTimeSigDenominator() const noexcept { return transport.timeSigDenominator.load(); }
int DawEngine::getTransportState() const noexcept { return transport.transportState.load(); }

// --- Clips and reports --------------------------------------------------------------------------

int DawEngine::addMidiClipFromJson (int slot, const juce::String& json)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr)
        return -1;
    // Text that does not parse to an object within the guard's limits yields -1 and adds nothing.
    const auto parsed = qoraudio::parseJsonWithinLimits (json);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return -1;

    DawClipMidi clip;
    if (object->hasProperty ("start"))
        clip.start = beatsWithin (object->getProperty ("start"), 0.0, 0.0);
    if (object->hasProperty ("length"))
        clip.length = beatsWithin (object->getProperty ("length"), 4.0, 0.0625);
    // A "notes" that is not an array is ignored and elements that are not objects are skipped;
    // notes are pushed in array order.
    if (const auto* notes = object->getProperty ("notes").getArray())
    {
        clip.notes.reserve ((size_t) notes->size());
        for (const auto& element : *notes)
        {
            if (element.getDynamicObject() == nullptr)
                continue;
            DawMidiNote note;
            note.fromVar (element);
            clip.notes.push_back (note);
        }
    }
    const int id = track->addClip (std::move (clip));
    model.bumpRevision();
    return id;
}

bool DawEngine::removeClip (int slot, int clipId)
{
    // The short-circuit keeps an invalid slot from indexing tracks; the revision changes only when
    // a clip was removed.
    if (! DawProjectModel::isSlot (slot) || ! model.tracks[(size_t) slot].removeClip (clipId))
        return false;
    model.bumpRevision();
    return true;
}

void DawEngine::clearTrackClips (int slot)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    model.tracks[(size_t) slot].clearClips();
    // The revision is bumped whether or not the track held clips.
    model.bumpRevision();
}

juce::String DawEngine::getTrackClipsJson (int slot)
{
    auto* track = model.activeTrack (slot);
    // An invalid or inactive slot reports an empty array.
    return track != nullptr ? track->getClipsJson (transport.bpm.load()) : juce::String ("[]");
}

juce::String DawEngine::getAllTrackClipsJson()
{
    // The tempo is read once so that every track's clip lengths in beats use the same bpm.
    const double bpm = transport.bpm.load();
    juce::String json ("{");
    bool first = true;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* track = model.activeTrack (slot);
        if (track == nullptr)
            continue;
        if (! first)
            json << ',';
        first = false;
        // The result is keyed by slot number, for example {"0":[...],"3":[...]}; the first flag
        // puts commas only between entries, and with no active track the result is {}.
        json << '"' << slot << "\":" << track->getClipsJson (bpm);
    }
    json << '}';
    return json;
}

juce::String DawEngine::getClipNotesJson (int slot, int clipId)
{
    auto* track = model.activeTrack (slot);
    return track != nullptr ? track->getClipNotesJson (clipId) : juce::String ("[]");
}

double DawEngine::getProjectLengthBeats()
{
    const double bpm = transport.bpm.load();
    double length = 0.0;
    // The project length is the latest track end, and 0 when no track is active.
    for (int slot = 0; slot < numSlots; ++slot)
        if (auto* track = model.activeTrack (slot))
            length = std::max (length, track->getEndBeats (bpm));
    return length;
}
