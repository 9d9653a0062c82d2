// The program's one audio device and its MIDI inputs, shared by both engines: the device manager
// (each engine is one of its audio callbacks; the device plays their sum), the open MIDI input
// devices, the collector that carries MIDI from other threads into the audio block, and the hook
// through which controller MIDI is offered to the timeline engine, and the watch that brings sound
// back after a device loss. Owned by the studio engine.
#pragma once

#include "audio/AudioDeviceWatch.h"
#include "audio/ControllerMidiHook.h"

#include <juce_audio_devices/juce_audio_devices.h>

class AudioDeviceHost
{
public:
    AudioDeviceHost() = default;
    ~AudioDeviceHost();

    /** Message thread. Opens the default output (no inputs) of a running JACK server, else of
        ALSA's default device, else the manager's own default. Empty on success, otherwise why
        nothing is open (a manager with no sound card at all reports no error yet opens nothing,
        so the open device decides). */
    juce::String openDefaultOutput();

    bool hasOpenDevice() const noexcept { return manager.getCurrentAudioDevice() != nullptr; }
    /** The open device's name and type, as "system (JACK)"; empty without a device. */
    juce::String describeOpenDevice() const;

    /** Message thread: opens and starts one MIDI input device delivering to `callback`; false
        when the system refused it (another program may hold it). */
    bool openMidiInput (const juce::MidiDeviceInfo& device, juce::MidiInputCallback& callback);
    /** Stops and closes every open MIDI input. */
    void closeMidiInputs();

    juce::AudioDeviceManager manager;
    /** Filled by the MIDI thread and the message thread, emptied by the audio thread per block. */
    juce::MidiMessageCollector midiCollector;
    ControllerMidiHook controllerMidi;
    /** Started with the program's device (studio start-up); reopens it after a loss. */
    AudioDeviceWatch watch { manager, [this] { return openDefaultOutput(); } };

private:
    juce::OwnedArray<juce::MidiInput> midiInputs;

    JUCE_DECLARE_NON_COPYABLE (AudioDeviceHost)
};
