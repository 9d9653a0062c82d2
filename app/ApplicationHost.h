// The program's one application host, used by the window app and the headless runner alike: it
// starts the engines in order (before its constructor returns, or on a thread of their own while
// the window brings up its page), owns them with the loading pool, the worker threads, the alive
// flag, the file choosers and the native gateway, and shuts everything down in reverse.
#pragma once
#include "bridge/NativeGateway.h"
#include "bridge/TelemetrySource.h"
#include "studio/StudioEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class DawEngine;

class ApplicationHost
{
public:
    /** Where the constructor starts the engines: on the calling thread before it returns, or on
        a thread of its own while the caller goes on. In the background the gateway holds every
        engine call until both engines exist, then answers them in arrival order; the engines
        reach the rest of the program on the message thread only, both at once. */
    enum class EngineStart
    {
        beforeReturning,
        inBackground
    };

    /** Starts the studio engine on the default output device, then the timeline engine (a second
        callback of the same device, linked to the studio engine's controller MIDI), then gives
        both the assets folder; where, `start` says. Called on the message thread. */
    explicit ApplicationHost (qorbridge::CommandTables tables = {}, EngineStart start = EngineStart::beforeReturning);

    /** Stops the background work, waits for a start still under way, detaches the timeline engine
        from the device and the studio engine's MIDI and releases it, then destroys the studio
        engine. */
    ~ApplicationHost();

    ApplicationHost (const ApplicationHost&) = delete;
    ApplicationHost& operator= (const ApplicationHost&) = delete;

    qorbridge::NativeGateway& getGateway() { return gateway; }
    /** Null until the engines have started. */
    StudioEngine* getStudioEngine() const { return studio.get(); }
    /** A share of the timeline engine (null until the engines have started). One kept past the
        host's end holds an engine already detached from the device and the studio engine. */
    std::shared_ptr<DawEngine> getDawEngine() const { return daw; }
    /** Set by "qor_arm"; read by the telemetry. */
    bool isArmed() const { return armed; }
    /** What the telemetry tick reads: the engines as they are now. */
    qorbridge::TelemetrySource& getTelemetrySource() { return telemetrySource; }

    /** From now on no background reply reaches the page; cancels a running timeline export (and
        refuses later ones); both engines stop their instrument loads at the next sample file;
        empties the loading pool (a running load is asked to stop) and waits for the worker
        threads, each up to `backgroundWorkLimitMs`.
        Returns false when some work still runs after that. The first call decides; later calls
        only repeat its answer. */
    bool stopBackgroundWork();

    static constexpr int backgroundWorkLimitMs = 20000;

private:
    /** Both engines, started and linked, on their way from the starting thread to the host. */
    struct StartedEngines
    {
        std::unique_ptr<StudioEngine> studio;
        std::shared_ptr<DawEngine> daw;
    };

    static StartedEngines startEngines();
    void startEnginesInBackground();
    /** On the message thread: the engines the starting thread finished become the host's, and
        the calls held meanwhile are answered. */
    void adoptStartedEngines();
    void takeStartedEngines();
    void releaseTimelineEngine();

    std::unique_ptr<StudioEngine> studio;
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool bridgePool { 1 };
    qorbridge::WorkerThreads workers;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pickChooser;
    std::unique_ptr<juce::FileChooser> saveChooser;
    bool armed = false;
    std::optional<bool> backgroundWorkStopped;
    qorbridge::EngineTelemetrySource telemetrySource { studio, daw, armed };

    qorbridge::NativeGateway gateway;

    std::mutex startedLock;
    std::optional<StartedEngines> started;
    std::thread engineStarter;
};
