// Start-up of the live studio engine: the default output device.
#include "studio/StudioStartup.h"

void startStudioEngine (std::unique_ptr<StudioEngine>& studio)
{
    studio = std::make_unique<StudioEngine>();
    auto& manager = studio->deviceManager;

    manager.closeAudioDevice();
    const auto error = manager.initialise (0, 2, nullptr, true);

    // Without any sound card the manager answers with an empty error yet opens nothing, so the
    // open device is what decides success.
    if (error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
        studio->setEngineLog (juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ")
                              + (error.isNotEmpty() ? error : juce::String::fromUTF8 ("nenhum dispositivo de saida disponivel")));
    else
        studio->setEngineLog (juce::String::fromUTF8 ("✅ QOR Engine Ready (Desktop — saida estereo, entradas via Studio I/O)."));

    manager.addAudioCallback (studio.get());
}
