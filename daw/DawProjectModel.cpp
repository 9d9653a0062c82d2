// Slot choice, track creation and removal, names, the root folder and the loading message.
#include "daw/DawProjectModel.h"

DawTrack* DawProjectModel::activeTrack (int slot) noexcept
{
    // Out-of-range and inactive slots both give null; the active flag is atomic, so this reads it
    // without any lock.
    if (! isSlot (slot) || ! tracks[(size_t) slot].active.load())
        return nullptr;
    return &tracks[(size_t) slot];
}

int DawProjectModel::chooseSlotLocked() const noexcept
{
    // While slot 31 is free, a new track goes right after the highest active slot, so gaps below
    // it stay empty: active 0, 1 and 5 give 6, and no active slot gives -1 + 1 = 0.
    if (! tracks[numSlots - 1].active.load())
    {
        int highest = -1;
        for (int s = 0; s < numSlots; ++s)
            if (tracks[(size_t) s].active.load())
                highest = s;
        return highest + 1;
    }
    // Slot 31 is taken, so the lowest free slot is reused; -1 when all 32 are active.
    for (int s = 0; s < numSlots; ++s)
        if (! tracks[(size_t) s].active.load())
            return s;
    return -1;
}

int DawProjectModel::createTrackLocked (const juce::String& name, DawTrack::Type type, double deviceSampleRate)
{
    const int slot = chooseSlotLocked();
    if (slot < 0)
        return -1;

    auto& track = tracks[(size_t) slot];
    {
        // The name and instrument are readers' data under nameLock; the caller already holds
        // structureLock, which keeps the header's lock order.
        const std::lock_guard<std::mutex> lock (nameLock);
        // Slot 0 with an empty name becomes "Track 1".
        track.name = name.isEmpty() ? "Track " + juce::String (slot + 1) : name;
        track.instrument.clear();
    }
    track.clearState();
    track.type = type;
    // Stored last, so a thread that sees the slot active through activeTrack also sees the cleared
    // state and the new type.
    track.active = true;
    // A rate of zero or less leaves the synth's rate and sampleRate untouched.
    if (deviceSampleRate > 0.0)
    {
        track.synth.setCurrentPlaybackSampleRate (deviceSampleRate);
        track.sampleRate = deviceSampleRate;
    }
    return slot;
}

void DawProjectModel::emptySlotLocked (int slot)
{
    auto& track = tracks[(size_t) slot];
    // Deactivated first, so activeTrack returns null before the instrument is dropped; the name is
    // kept and getTrackName still returns it.
    track.active = false;
    track.dropInstrument();
    track.clearState();
    setTrackInstrument (slot, {});
}

void DawProjectModel::setTrackName (int slot, const juce::String& name)
{
    // An empty name is ignored, so this never blanks a track's name.
    if (name.isEmpty() || activeTrack (slot) == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> structure (structureLock);
        const std::lock_guard<std::mutex> names (nameLock);
        tracks[(size_t) slot].name = name;
    }
    // Bumped after both locks are released, so pages polling the revision see the rename.
    bumpRevision();
}

void DawProjectModel::setTrackInstrument (int slot, const juce::String& instrument)
{
    if (! isSlot (slot))
        return;
    const std::lock_guard<std::mutex> lock (nameLock);
    tracks[(size_t) slot].instrument = instrument;
}

juce::String DawProjectModel::getTrackInstrument (int slot)
{
    if (! isSlot (slot))
        return {};
    const std::lock_guard<std::mutex> lock (nameLock);
    return tracks[(size_t) slot].instrument;
}

juce::String DawProjectModel::getTrackName (int slot)
{
    if (! isSlot (slot))
        return {};
    const std::lock_guard<std::mutex> lock (nameLock);
    return tracks[(size_t) slot].name;
}

void DawProjectModel::setRootPath (const juce::String& path)
{
    // The root path has its own lock, apart from the track locks, so callers need no other lock.
    const std::lock_guard<std::mutex> lock (rootPathLock);
    rootPath = path;
}

juce::String DawProjectModel::getRootPath() const
{
    const std::lock_guard<std::mutex> lock (rootPathLock);
    return rootPath;
}

void DawProjectModel::setLoadLog (const juce::String& text)
{
    // The loading jobs write this message, so it sits under its own lock too.
    const std::lock_guard<std::mutex> lock (loadLogLock);
    lastLoadLog = text;
}

juce::String DawProjectModel::getLastLoadLog() const
{
    const std::lock_guard<std::mutex> lock (loadLogLock);
    return lastLoadLog;
}
