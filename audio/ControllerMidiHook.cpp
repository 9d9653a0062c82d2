// Installing and calling the controller MIDI receiver.
#include "audio/ControllerMidiHook.h"

#include <thread>

void ControllerMidiHook::install (ControllerMidiReceiver* newReceiver) noexcept
{
    receiver.store (newReceiver);
    // A call that read the old receiver has raised the count before reading it; once the count is
    // back to 0 nobody can still be inside the old receiver.
    while (inUse.load() > 0)
        std::this_thread::yield();
}

bool ControllerMidiHook::offer (const juce::MidiMessage& message) noexcept
{
    // The count is raised before the receiver is read and always lowered again.
    inUse.fetch_add (1);
    bool consumed = false;
    if (auto* target = receiver.load())
        consumed = target->takeControllerMidi (message);
    inUse.fetch_sub (1);
    return consumed;
}
