// Start-up of the live studio engine, shared by the windowed program and the headless runner:
// creating it and opening the default output device.
#pragma once

#include "studio/StudioEngine.h"

#include <memory>

/** Creates the engine into `studio`, opens the system's default output (no inputs), writes the
    outcome into the engine log and registers the engine as the device's audio callback. */
void startStudioEngine (std::unique_ptr<StudioEngine>& studio);
