// Start-up of the live studio engine: the default output device.
#include "studio/StudioStartup.h"

void startStudioEngine (std::unique_ptr<StudioEngine>& studio)
{
    studio = std::make_unique<StudioEngine>();
    const auto error = studio->getDeviceHost().openDefaultOutput();
    if (error.isNotEmpty())
        studio->setEngineLog (juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ") + error);
    else
        studio->setEngineLog (juce::String::fromUTF8 ("✅ QOR Engine Ready (Desktop — saida estereo, entradas via Studio I/O)."));

    studio->getDeviceHost().manager.addAudioCallback (studio.get());
}
