#include "app/ApplicationHost.h"

#include "bridge/AppFolders.h"
#include "daw/DawEngine.h"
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

    // The timeline engine goes first. Other shares of it may outlive this one (a worker past the
    // time limit, a job whose wrapper its thread frees a moment later), and whoever releases the
    // last of them runs its destructor, maybe after the studio engine is gone: so it leaves the
    // studio engine's device and MIDI now, explicitly, instead of in that destructor.
    releaseTimelineEngine();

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
        // A timeline export could run for minutes: it stops at its next block, leaving no file,
        // and the worker that ran it ends at once. The waits below would otherwise also last as
        // long as an instrument load still has files to decode.
        if (daw != nullptr)
            daw->closeExports();
        if (studio != nullptr)
            studio->stopInstrumentLoads();
        if (daw != nullptr)
            daw->stopInstrumentLoads();
        const bool poolStopped = bridgePool.removeAllJobs (true, backgroundWorkLimitMs);
        const bool workersEnded = workers.waitForAll (backgroundWorkLimitMs);
        backgroundWorkStopped = poolStopped && workersEnded;
    }
    return *backgroundWorkStopped;
}

void ApplicationHost::startTimelineEngine()
{
    daw = DawEngine::create();
    auto& deviceHost = studio->getDeviceHost();
    // Both engines render every block of the one device, which plays their sum.
    daw->attachToDevice (deviceHost.manager);
    daw->linkControllerMidi (deviceHost.controllerMidi);
    daw->watchDeviceLoss (deviceHost.watch);
}

void ApplicationHost::releaseTimelineEngine()
{
    if (daw == nullptr)
        return;
    daw->unlinkControllerMidi();
    daw->unwatchDeviceLoss();
    daw->detachFromDevice();
    daw.reset();
}

void ApplicationHost::giveEnginesAssetsRoot()
{
    const auto assets = resolveAssetsRoot();
    if (! assets.isDirectory())
        return;

    studio->setRootPath (assets.getFullPathName());
    daw->setRootPath (assets.getFullPathName());
}
