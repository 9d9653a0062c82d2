// MIDI files through the backing band's loader of the studio engine (reading, channel and
// program discovery, merging the tracks), on an engine without an audio device.
#include "studio/StudioEngine.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace
{
struct Workspace
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> engine = std::make_unique<StudioEngine>();
    juce::TemporaryFile midiFile { ".mid" };
};

bool loaderFinished (StudioEngine& engine)
{
    const auto log = engine.getEngineLogText();
    return log.startsWith (juce::String::fromUTF8 ("🚀")) || log.startsWith (juce::String::fromUTF8 ("❌"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Workspace workspace;
    auto& engine = *workspace.engine;
    workspace.midiFile.getFile().replaceWithData (data, size);

    engine.setEngineLog ({});
    engine.loadMidi (workspace.midiFile.getFile().getFullPathName());

    // The loader runs on its own thread; a file that keeps it busy for seconds is a finding.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! loaderFinished (engine))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            std::abort();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    // The next load may start only once this one has released the engine.
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return 0;
}
