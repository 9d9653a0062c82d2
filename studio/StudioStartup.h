// Start-up of the live studio engine, shared by the windowed program and the headless runner:
// creating it, opening the default output device and handing it the assets folder.
#pragma once

#include "studio/StudioEngine.h"

#include <memory>

/** Creates the engine into `studio`, opens the default output (no inputs) of a running JACK server,
    else of ALSA's default device, else the manager's own default, writes the
    outcome into the engine log and registers the engine as the device's audio callback. */
void startStudioEngine (std::unique_ptr<StudioEngine>& studio);

/** Gives the engine the assets folder as its root when that folder exists. */
void giveStudioAssetsRoot (StudioEngine& studio);
