// Opening the default output and the MIDI inputs.
#include "audio/AudioDeviceHost.h"

AudioDeviceHost::~AudioDeviceHost()
{
    closeMidiInputs();
    manager.closeAudioDevice();
}

juce::String AudioDeviceHost::openDefaultOutput()
{
    manager.closeAudioDevice();
    const auto error = manager.initialise (0, 2, nullptr, true);
    if (error.isNotEmpty())
        return error;
    return hasOpenDevice() ? juce::String() : juce::String::fromUTF8 ("nenhum dispositivo de saida disponivel");
}

bool AudioDeviceHost::openMidiInput (const juce::MidiDeviceInfo& device, juce::MidiInputCallback& callback)
{
    auto input = juce::MidiInput::openDevice (device.identifier, &callback);
    if (input == nullptr)
        return false;
    input->start();
    midiInputs.add (input.release());
    return true;
}

void AudioDeviceHost::closeMidiInputs()
{
    for (auto* input : midiInputs)
        input->stop();
    midiInputs.clear();
}
