// The timeline engine as the program links it: a second audio callback of the studio engine's
// device manager and the receiver of its controller MIDI. The owner unlinks both before it lets
// go of its share, so a worker thread that releases the last share later never reaches a device
// manager or hook that is gone.
#include "DawTimelineRig.h"
#include "studio/StudioEngine.h"
#include "support/DrivenDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** A device manager with the driven device open. */
struct DrivenManager
{
    DrivenManager() : device (testsupport::openDrivenDevice (manager, rate, blockSize)), opened (device != nullptr) {}

    juce::AudioDeviceManager manager;
    testsupport::DrivenDevice* device = nullptr;
    bool opened = false;
};

TEST (DawDeviceLink, AttachedEngineRendersEveryDeviceBlockAndDetachedItRendersNone)
{
    DrivenManager host;
    ASSERT_TRUE (host.opened);
    auto engine = DawEngine::create();
    engine->attachToDevice (host.manager);
    engine->attachToDevice (host.manager);  // once is enough
    EXPECT_EQ (engine->getAttachedDeviceManager(), &host.manager);

    for (int i = 0; i < 5; ++i)
        host.device->render();
    EXPECT_EQ (engine->getCallbackCount(), 5);
    EXPECT_TRUE (engine->getStatusJson().contains (R"("sr":48000)"));

    engine->detachFromDevice();
    engine->detachFromDevice();
    EXPECT_EQ (engine->getAttachedDeviceManager(), nullptr);
    host.device->render();
    EXPECT_EQ (engine->getCallbackCount(), 5);
}

TEST (DawDeviceLink, ReleasingTheEngineRemovesItsCallback)
{
    DrivenManager host;
    ASSERT_TRUE (host.opened);
    auto engine = DawEngine::create();
    engine->attachToDevice (host.manager);
    std::weak_ptr<DawEngine> watch = engine;
    engine.reset();
    ASSERT_TRUE (watch.expired());
    // A callback left behind would be called here, inside a destroyed engine.
    host.device->render();
}

TEST (DawDeviceLink, ShutdownWithAWorkerHoldingTheLastShareNeverReachesTheGoneStudio)
{
    dawtest::TempFolder temp;
    dawtest::writeImpulseInstrument (temp.folder);
    auto studio = std::make_unique<StudioEngine>();
    std::optional<DrivenManager> host (std::in_place);
    ASSERT_TRUE (host->opened);

    auto engine = DawEngine::create();
    engine->setRootPath (temp.folder.getFullPathName());
    engine->attachToDevice (host->manager);
    engine->linkControllerMidi (studio->getDeviceHost().controllerMidi);
    const int slot = engine->addTrackOfType ({}, DawTrack::midiTrack);
    engine->setMidiInputTarget (slot, 0);

    // A command worker is inside the engine, holding its own share.
    auto workerShare = engine;
    std::atomic<bool> release { false };
    std::thread worker ([&release, share = std::move (workerShare), slot]() mutable {
        share->loadTrackInstrument (slot, "impulse.sfz");
        while (! release.load())
            std::this_thread::yield();
        share.reset();  // the last share: the engine is destroyed on this thread
    });

    // The owner's shutdown: unlink explicitly, then let go of its share.
    engine->unlinkControllerMidi();
    engine->detachFromDevice();
    EXPECT_FALSE (engine->isMidiInputAttached());
    EXPECT_EQ (engine->getAttachedDeviceManager(), nullptr);
    std::weak_ptr<DawEngine> watch = engine;
    engine.reset();
    ASSERT_FALSE (watch.expired()) << "the worker still holds the engine";

    // The studio engine and its device manager go while the worker still runs.
    EXPECT_FALSE (studio->getDeviceHost().controllerMidi.offer (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    host.reset();
    studio.reset();

    release = true;
    worker.join();
    EXPECT_TRUE (watch.expired());
}
} // namespace
