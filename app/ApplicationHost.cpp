#include "app/ApplicationHost.h"

#include "bridge/AppFolders.h"
#include "studio/StudioStartup.h"

#include <iostream>

ApplicationHost::ApplicationHost (qorbridge::CommandTables tables)
    : gateway ({ studio, daw, bridgePool, workers, alive, pickChooser, saveChooser, armed, tables })
{
    startStudioEngine (studio);
    startTimelineEngine();
    giveEnginesAssetsRoot();
}

ApplicationHost::~ApplicationHost()
{
    const bool nothingRunning = stopBackgroundWork();

    // The timeline engine goes first: it unhooks itself from the studio engine's device and MIDI.
    daw.reset();

    if (nothingRunning)
    {
        studio.reset();
        return;
    }

    // A load or a worker outlived the time limit and still uses the engine. Destroying it now
    // would pull it from under that thread; the program is quitting, so the engine is left to the
    // process's end instead.
    std::cerr << "Halvorin: background work still running at shutdown; the studio engine is left running\n";
    [[maybe_unused]] auto* leftRunning = studio.release();
}

bool ApplicationHost::stopBackgroundWork()
{
    if (! backgroundWorkStopped.has_value())
    {
        alive->store (false);
        const bool poolStopped = bridgePool.removeAllJobs (true, backgroundWorkLimitMs);
        const bool workersEnded = workers.waitForAll (backgroundWorkLimitMs);
        backgroundWorkStopped = poolStopped && workersEnded;
    }
    return *backgroundWorkStopped;
}

void ApplicationHost::startTimelineEngine()
{
    // The timeline engine is not part of the program yet. Its start-up goes here, after the
    // studio engine's: create it into `daw`, attach it to the studio engine's device manager as
    // the second audio callback, and link it to the studio engine's external MIDI.
}

void ApplicationHost::giveEnginesAssetsRoot()
{
    const auto assets = resolveAssetsRoot();
    if (! assets.isDirectory())
        return;

    studio->setRootPath (assets.getFullPathName());
    // The timeline engine takes the same folder once it exists.
}
