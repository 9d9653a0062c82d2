// The timeline project held in memory: the row of 32 track slots, the structural revision the
// page polls, the root folder of relative file names and the last loading message.
// Threads:
// - message thread: every structural change (track created, removed, renamed; the import), taking
//   structureLock, then nameLock for names;
// - loading jobs: read tracks, take a track's clipLock briefly, bump the revision, write the log;
// - audio thread: try-locks structureLock for a whole block and never takes the other locks.
// Lock order: structureLock before nameLock; a track's clipLock is taken alone.
#pragma once
#include "daw/DawTrack.h"

#include <array>
#include <atomic>
#include <mutex>

struct DawProjectModel
{
    static constexpr int numSlots = 32;

    std::array<DawTrack, numSlots> tracks;
    std::atomic<int> structureRevision { 1 };
    std::mutex structureLock;
    std::mutex nameLock;

    static bool isSlot (int slot) noexcept { return slot >= 0 && slot < numSlots; }
    /** The track at slot when the slot is valid and active, else null. */
    DawTrack* activeTrack (int slot) noexcept;
    void bumpRevision() noexcept { ++structureRevision; }

    /** Caller holds structureLock. The slot a new track takes: after the highest active slot
        while slot 31 is free, else the lowest free slot; -1 when every slot is active. */
    int chooseSlotLocked() const noexcept;
    /** Caller holds structureLock. Creates a track (name "Track <slot + 1>" when name is empty);
        -1 when every slot is active. Does not bump the revision. */
    int createTrackLocked (const juce::String& name, DawTrack::Type type, double deviceSampleRate);
    /** Caller holds structureLock. Empties the slot and drops its instrument. */
    void emptySlotLocked (int slot);

    void setTrackName (int slot, const juce::String& name);
    juce::String getTrackName (int slot);
    /** The instrument a track was given last (empty: none). Takes nameLock only. */
    void setTrackInstrument (int slot, const juce::String& instrument);
    juce::String getTrackInstrument (int slot);

    void setRootPath (const juce::String& path);
    juce::String getRootPath() const;
    void setLoadLog (const juce::String& text);
    juce::String getLastLoadLog() const;

private:
    mutable std::mutex rootPathLock;
    juce::String rootPath;
    mutable std::mutex loadLogLock;
    juce::String lastLoadLog { juce::String::fromUTF8 ("Nenhum instrumento carregado ainda.") };
};
