// The device watch: the look, the loss and the reconnection.
#include "audio/AudioDeviceWatch.h"

namespace
{
constexpr int lookIntervalMs = 1000;
}

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& m, OpenStartUpOutput openOutput)
    : manager (m), openStartUpOutput (std::move (openOutput))
{
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopTimer();
    cancelPendingUpdate();
}

void AudioDeviceWatch::start() { startTimer (lookIntervalMs); }

void AudioDeviceWatch::stop()
{
    stopTimer();
    cancelPendingUpdate();
}

void AudioDeviceWatch::noteDeviceStopped() { triggerAsyncUpdate(); }

void AudioDeviceWatch::noteDeviceError()
{
    errorNoticed = true;
    triggerAsyncUpdate();
}

bool AudioDeviceWatch::devicePlays() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

juce::String AudioDeviceWatch::describe() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() + " (" + device->getTypeName() + ")" : juce::String();
}

void AudioDeviceWatch::check()
{
    if (! lost.load())
    {
        if (devicePlays() && ! errorNoticed.load())
        {
            sawDevicePlay = true;
            playingType = manager.getCurrentAudioDeviceType();
            playingSetup = manager.getAudioDeviceSetup();
            playingDescription = describe();
            return;
        }
        // Nothing ever played (start-up says why), or a routing call closed the device (it says why).
        if (! sawDevicePlay || (manager.getCurrentAudioDevice() == nullptr && ! errorNoticed.load()))
            return;

        lost = true;
        lostDescription = playingDescription;
        juce::Logger::writeToLog (juce::String::fromUTF8 ("🔇 Dispositivo de áudio perdido: ") + lostDescription);
        listeners.call ([this] (AudioDeviceLossListener& l) { l.audioDeviceLost (lostDescription); });
        // The device that failed may still claim to play: it is replaced in any case.
        if (! reopen())
            return;
    }

    // A routing call may have opened a device meanwhile: that one is kept.
    if (! devicePlays() && ! reopen())
        return;

    lost = false;
    errorNoticed = false;
    lostDescription.clear();
    const auto now = describe();
    juce::Logger::writeToLog (juce::String::fromUTF8 ("🔊 Dispositivo de áudio reconectado: ") + now);
    listeners.call ([&now] (AudioDeviceLossListener& l) { l.audioDeviceRestored (now); });
    check(); // remembers the device that plays now
}

bool AudioDeviceWatch::reopen()
{
    // The dead device goes first: the manager would keep a setup equal to the one asked for.
    manager.closeAudioDevice();

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != playingType)
            continue;
        // The server may be a new one: its clients and ports are looked up again.
        type->scanForDevices();
        if (manager.getCurrentAudioDeviceType() != playingType)
            manager.setCurrentAudioDeviceType (playingType, false);
        auto setup = playingSetup;
        if (manager.setAudioDeviceSetup (setup, false).isEmpty() && devicePlays())
            return true;
        manager.closeAudioDevice();
    }

    if (openStartUpOutput().isEmpty() && devicePlays())
        return true;
    manager.closeAudioDevice();
    return false;
}
