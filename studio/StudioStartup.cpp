// Start-up of the live studio engine: the default output device.
#include "studio/StudioStartup.h"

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

bool outputOpened (juce::AudioDeviceManager& manager, const juce::String& error)
{
    // Without any sound card the manager answers with an empty error yet opens nothing, so the
    // open device is what decides success.
    return error.isEmpty() && manager.getCurrentAudioDevice() != nullptr;
}

/** Opens the default output (no inputs) of the first preferred type that can; when none can, lets
    the manager try its own default and returns its error text. */
juce::String openDefaultOutput (juce::AudioDeviceManager& manager)
{
    for (const auto& typeName : preferredDeviceTypes)
    {
        if (! typeOffersOutputs (manager, typeName))
            continue;
        manager.setCurrentAudioDeviceType (typeName, false);
        const auto error = manager.initialise (0, 2, nullptr, true);
        if (outputOpened (manager, error))
            return {};
        manager.closeAudioDevice();
    }
    return manager.initialise (0, 2, nullptr, true);
}
} // namespace

void startStudioEngine (std::unique_ptr<StudioEngine>& studio)
{
    studio = std::make_unique<StudioEngine>();
    auto& manager = studio->deviceManager;

    manager.closeAudioDevice();
    const auto error = openDefaultOutput (manager);

    // The outcome also goes to standard error, so whoever started the program sees where it plays.
    if (outputOpened (manager, error))
    {
        studio->setEngineLog (juce::String::fromUTF8 ("✅ QOR Engine Ready (Desktop — saida estereo, entradas via Studio I/O)."));
        juce::Logger::writeToLog (juce::String::fromUTF8 ("🔊 Saída de áudio aberta: ") + studio->getOpenDeviceDescription());
    }
    else
    {
        studio->setEngineLog (juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ")
                              + (error.isNotEmpty() ? error : juce::String::fromUTF8 ("nenhum dispositivo de saida disponivel")));
        juce::Logger::writeToLog (studio->getEngineLogText());
    }

    manager.addAudioCallback (studio.get());
}
