// Opening the default output and the MIDI inputs.
#include "audio/AudioDeviceHost.h"

AudioDeviceHost::~AudioDeviceHost()
{
    watch.stop();
    closeMidiInputs();
    manager.closeAudioDevice();
}

namespace
{
/** Device types in the order start-up tries them. A running JACK server was started for music,
    so it wins; otherwise ALSA's default device, which a desktop's sound server (PipeWire,
    PulseAudio) takes over, so the studio plays wherever the desktop plays. */
const juce::StringArray preferredDeviceTypes { "JACK", "ALSA" };

bool typeOffersOutputs (juce::AudioDeviceManager& manager, const juce::String& typeName)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return ! type->getDeviceNames (false).isEmpty();
    return false;
}
} // namespace

juce::String AudioDeviceHost::openDefaultOutput()
{
    manager.closeAudioDevice();
    for (const auto& typeName : preferredDeviceTypes)
    {
        if (! typeOffersOutputs (manager, typeName))
            continue;
        manager.setCurrentAudioDeviceType (typeName, false);
        if (manager.initialise (0, 2, nullptr, true).isEmpty() && hasOpenDevice())
            return {};
        manager.closeAudioDevice();
    }

    const auto error = manager.initialise (0, 2, nullptr, true);
    if (error.isNotEmpty())
        return error;
    return hasOpenDevice() ? juce::String() : juce::String::fromUTF8 ("nenhum dispositivo de saida disponivel");
}

juce::String AudioDeviceHost::describeOpenDevice() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() + " (" + device->getTypeName() + ")" : juce::String();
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
