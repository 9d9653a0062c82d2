// The engine's links into the studio engine's world: its place as an audio callback of the one
// device manager, as the receiver of controller MIDI and as a listener of the device watch (a
// lost device stops the transport). All are made and undone on the message thread; undoing them
// is what lets the engine outlive the studio engine safely.
#include "daw/DawEngine.h"

#include <atomic>

void DawEngine::attachToDevice (juce::AudioDeviceManager& manager)
{
    if (live.deviceManager.load() == &manager)
        return;
    detachFromDevice();
    // The pointer is visible to every thread before the first block can arrive.
    live.deviceManager.store (&manager);
    std::atomic_thread_fence (std::memory_order_seq_cst);
    manager.addAudioCallback (this);
}

void DawEngine::detachFromDevice()
{
    // Taken by exchange, so two detaches (an explicit one, then the destructor's) never both
    // reach the manager, and the second never touches one that may be gone.
    if (auto* manager = live.deviceManager.exchange (nullptr))
        manager->removeAudioCallback (this);
}

void DawEngine::linkControllerMidi (ControllerMidiHook& hook)
{
    if (live.controllerHook.load() == &hook)
        return;
    unlinkControllerMidi();
    live.controllerHook.store (&hook);
    hook.install (this);
}

void DawEngine::unlinkControllerMidi()
{
    // `remove` returns only when no controller message is still inside this engine.
    if (auto* hook = live.controllerHook.exchange (nullptr))
        hook->remove();
}

void DawEngine::watchDeviceLoss (AudioDeviceWatch& watch)
{
    if (live.deviceWatch.load() == &watch)
        return;
    unwatchDeviceLoss();
    live.deviceWatch.store (&watch);
    watch.addListener (this);
}

void DawEngine::unwatchDeviceLoss()
{
    if (auto* watch = live.deviceWatch.exchange (nullptr))
        watch->removeListener (this);
}

void DawEngine::audioDeviceStopped()
{
    if (auto* watch = live.deviceWatch.load())
        watch->noteDeviceStopped();
}

void DawEngine::audioDeviceError (const juce::String&)
{
    if (auto* watch = live.deviceWatch.load())
        watch->noteDeviceError();
}

void DawEngine::audioDeviceLost (const juce::String& description)
{
    transport.stop();
    statusCache.deviceLoss = juce::String::fromUTF8 ("dispositivo de áudio perdido: ") + description
                           + juce::String::fromUTF8 ("; a tentar reconectar");
}

void DawEngine::audioDeviceRestored (const juce::String&) { statusCache.deviceLoss.clear(); }
