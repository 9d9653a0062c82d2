// The engine's two links into the studio engine's world: its place as an audio callback of the
// one device manager, and its place as the receiver of controller MIDI. Both are made and undone
// on the message thread; undoing them is what lets the engine outlive the studio engine safely.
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
