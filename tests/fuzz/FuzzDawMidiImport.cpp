// MIDI files through the timeline's project import: reading, the tempo map, one track per
// channel and the clip report of the result, on an engine without an audio device.
#include "daw/DawEngine.h"

#include <cstdint>
#include <cstdlib>

namespace
{
struct Workspace
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    juce::TemporaryFile midiFile { ".mid" };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Workspace workspace;
    auto& engine = *workspace.engine;
    workspace.midiFile.getFile().replaceWithData (data, size);

    const auto answer = engine.importMidiProject (workspace.midiFile.getFile().getFullPathName());
    // The page parses both reports; either being invalid JSON breaks the timeline view.
    if (! juce::JSON::parse (answer).isObject() || juce::JSON::parse (engine.getAllTrackClipsJson()).isVoid())
        std::abort();
    return 0;
}
