// Start-up of the live studio engine, shared by the windowed program and the headless runner:
// creating it and opening the default output device.
#pragma once

#include "studio/StudioEngine.h"

#include <memory>

/** Creates the engine into `studio`, then opens its output (openStudioOutput). */
void startStudioEngine (std::unique_ptr<StudioEngine>& studio);

/** Opens the default output (no inputs) of a running JACK server, else of ALSA's default device,
    else the manager's own default, writes the outcome into the engine log and registers the
    engine as the device's audio callback, and starts the watch that reopens a lost device. */
void openStudioOutput (StudioEngine& studio);
