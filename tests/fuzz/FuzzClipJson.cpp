// Clip descriptions from the page ({"start", "length", "notes"}) added to a timeline track, then
// read back through the clip and notes reports the page parses.
#include "daw/DawEngine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
struct Workspace
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::shared_ptr<DawEngine> engine = DawEngine::create();
    int slot = engine->addTrackOfType ("fuzz", DawTrack::midiTrack);
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Clip texts reach the engine as JavaScript strings: well-formed UTF-8 without raw NUL bytes.
    const auto* text = reinterpret_cast<const char*> (data);
    if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)))
        return 0;

    static Workspace workspace;
    auto& engine = *workspace.engine;
    const auto id = engine.addMidiClipFromJson (workspace.slot, juce::String::fromUTF8 (text, static_cast<int> (size)));
    if (id >= 0)
    {
        if (juce::JSON::parse (engine.getClipNotesJson (workspace.slot, id)).isVoid()
            || juce::JSON::parse (engine.getTrackClipsJson (workspace.slot)).isVoid())
            std::abort();
        engine.clearTrackClips (workspace.slot);
    }
    return 0;
}
