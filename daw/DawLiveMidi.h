// What the timeline plays live, beside its clips: per track, the messages played from the page or
// a controller on their way into the next block, and the MIDI preview pattern; per engine, the
// controller target with its note map (drum modes) and the keys it holds, and the links to the
// device manager and to the studio engine's controller MIDI.
// Threads:
// - message thread and MIDI thread: push live messages, change the target, hold and release keys
//   (every held key is one atomic value: slot and note change together);
// - rendering thread: drains each track's messages and plays its preview pattern, and never
//   waits for the writers (the preview is try-locked, the queue takes no lock on its side).
#pragma once
#include "daw/DawClips.h"
#include "audio/AudioDeviceWatch.h"
#include "audio/ControllerMidiHook.h"
#include "audio/LiveMidiQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <mutex>

/** A pattern a MIDI track loops while the page previews it, whether or not the transport runs.
    `clip` and `positionBeats` change under `lock`; the rendering thread only try-locks it. */
struct DawMidiPreview
{
    std::mutex lock;
    DawClipMidi clip;
    double positionBeats = 0.0;

    /** Rendering thread, holding `lock`: adds this block's pattern notes to midi (note numbers
        moved by `shift` semitones) and advances the pattern position. */
    void gather (juce::MidiBuffer& midi, const DawClipAudio::BlockTiming& block, int shift) noexcept;
};

/** Per track. */
struct DawTrackLiveInput
{
    /** Most live messages one block takes; the rest wait for the next block. */
    static constexpr int maxEventsPerBlock = 256;

    LiveMidiQueue queue;
    DawMidiPreview preview;
};

/** Per engine: where controller notes go and which notes its keys hold. */
struct DawLiveMidiState
{
    static constexpr int noKey = -1;
    static constexpr int numModes = 4;

    /** Slot 0..31 receiving controller MIDI, -1 for none. */
    std::atomic<int> target { -1 };
    /** 0..3; 1..3 map incoming notes (drum modes). */
    std::atomic<int> mode { 0 };
    /** Per incoming note: the slot and the note sent to it, packed by `holding`, or noKey. */
    std::array<std::atomic<int>, 128> heldKeys;

    /** The controller hook the engine receives from, null when unlinked. */
    std::atomic<ControllerMidiHook*> controllerHook { nullptr };
    /** The device manager the engine is a callback of, null when detached. */
    std::atomic<juce::AudioDeviceManager*> deviceManager { nullptr };
    /** The watch that tells the engine of a lost device, null when not watching. */
    std::atomic<AudioDeviceWatch*> deviceWatch { nullptr };

    DawLiveMidiState();

    static int holding (int slot, int note) noexcept { return slot * 128 + note; }
    static int heldSlot (int key) noexcept { return key / 128; }
    static int heldNote (int key) noexcept { return key % 128; }
    /** The note a mode sends for an incoming note. */
    static int mapNote (int mode, int note) noexcept;
};
