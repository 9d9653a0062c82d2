#include "app/ApplicationHost.h"

#include "bridge/AppFolders.h"
#include "bridge/StartupTrace.h"
#include "daw/DawEngine.h"
#include "studio/StudioStartup.h"

#include <iostream>

using qorbridge::startup::traceStep;

ApplicationHost::ApplicationHost (qorbridge::CommandTables tables, EngineStart start)
    : gateway ({ studio, daw, bridgePool, workers, alive, pickChooser, saveChooser, armed, tables })
{
    if (start == EngineStart::inBackground)
    {
        startEnginesInBackground();
        return;
    }

    auto engines = startEngines();
    studio = std::move (engines.studio);
    daw = std::move (engines.daw);
    traceStep ("engines ready");
}

ApplicationHost::~ApplicationHost()
{
    const bool nothingRunning = stopBackgroundWork();

    // A start still under way finishes first; engines it handed over after the quit began are
    // released below like any others.
    if (engineStarter.joinable())
        engineStarter.join();
    takeStartedEngines();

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

ApplicationHost::StartedEngines ApplicationHost::startEngines()
{
    StartedEngines engines;
    engines.studio = std::make_unique<StudioEngine>();
    traceStep ("studio engine created");
    openStudioOutput (*engines.studio);
    traceStep ("audio device opened");

    engines.daw = DawEngine::create();
    auto& deviceHost = engines.studio->getDeviceHost();
    // Both engines render every block of the one device, which plays their sum.
    engines.daw->attachToDevice (deviceHost.manager);
    engines.daw->linkControllerMidi (deviceHost.controllerMidi);
    engines.daw->watchDeviceLoss (deviceHost.watch);
    traceStep ("timeline engine created");

    if (const auto assets = resolveAssetsRoot(); assets.isDirectory())
    {
        engines.studio->setRootPath (assets.getFullPathName());
        engines.daw->setRootPath (assets.getFullPathName());
    }
    return engines;
}

void ApplicationHost::startEnginesInBackground()
{
    gateway.holdCallsUntilEnginesStart();
    engineStarter = std::thread ([this] {
        auto engines = startEngines();
        {
            const std::lock_guard<std::mutex> guard (startedLock);
            started = std::move (engines);
        }
        // Past the quit (alive false) the host may be gone: its destructor takes them instead.
        juce::MessageManager::callAsync ([this, alive = alive] {
            if (alive->load())
                adoptStartedEngines();
        });
    });
}

void ApplicationHost::adoptStartedEngines()
{
    takeStartedEngines();
    traceStep ("engines ready");
    gateway.enginesStarted();
}

void ApplicationHost::takeStartedEngines()
{
    const std::lock_guard<std::mutex> guard (startedLock);
    if (! started.has_value())
        return;
    studio = std::move (started->studio);
    daw = std::move (started->daw);
    started.reset();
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
