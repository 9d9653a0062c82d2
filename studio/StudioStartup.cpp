// Start-up of the live studio engine: the default output device and its watch.
#include "studio/StudioStartup.h"

void startStudioEngine (std::unique_ptr<StudioEngine>& studio)
{
    studio = std::make_unique<StudioEngine>();
    openStudioOutput (*studio);
}

void openStudioOutput (StudioEngine& studio)
{
    auto& host = studio.getDeviceHost();
    const auto error = host.openDefaultOutput();

    // The outcome also goes to standard error, so whoever started the program sees where it plays.
    if (error.isEmpty())
    {
        studio.setEngineLog (juce::String::fromUTF8 ("✅ QOR Engine Ready (Desktop — saida estereo, entradas via Studio I/O)."));
        juce::Logger::writeToLog (juce::String::fromUTF8 ("🔊 Saída de áudio aberta: ") + studio.getOpenDeviceDescription());
    }
    else
    {
        studio.setEngineLog (juce::String::fromUTF8 ("❌ Desktop: falha ao abrir a saida de audio: ") + error);
        juce::Logger::writeToLog (studio.getEngineLogText());
    }

    host.manager.addAudioCallback (&studio);
    // From here on a lost device is noticed and reopened without a restart.
    host.watch.start();
}
