// The timeline row that reads back what a saved project needs beyond the status and clip
// reports, as the JSON text the page's project document is built from.
#include "bridge/DawCommandRows.h"
#include "daw/DawEngine.h"

namespace qorbridge::dawrows
{
namespace
{
// Builds an object from key/value pairs in order; a repeated key keeps its last value, since
// setProperty overwrites.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : fields)
        o->setProperty (key, value);
    return juce::var (o);
}

// Each effect becomes {type, on, params}, with "on" written as 1 or 0 rather than as a boolean.
juce::var chain (const effects::ChainDescription& effects)
{
    juce::Array<juce::var> list;
    for (const auto& effect : effects)
    {
        auto* params = new juce::DynamicObject();
        // Parameters are keyed by name, so two with the same name keep the later value.
        for (const auto& parameter : effect.parameters)
            params->setProperty (parameter.first, parameter.second);
        list.add (object ({ { "type", effect.type }, { "on", effect.enabled ? 1 : 0 }, { "params", juce::var (params) } }));
    }
    return list;
}
} // namespace

// Reads the settings once and builds the whole tree from that one copy; with no tracks, "tr" is an
// empty array.
juce::var projectState (DawEngine& e, const Args&)
{
    const auto s = e.getProjectSettings();
    juce::Array<juce::var> tracks;
    for (const auto& t : s.tracks)
    {
        juce::Array<juce::var> clips;
        for (const auto& c : t.clips)
            clips.add (object ({ { "id", c.id }, { "dur", c.durationSeconds }, { "fx", chain (c.effects) } }));
        // The keys are short because the page's project document reads them exactly as written.
        tracks.add (object ({ { "i", t.slot }, { "inst", t.instrument }, { "oct", t.octave }, { "semi", t.semitone },
                              { "pitch", t.pitch }, { "fx", chain (t.effects) }, { "clips", clips } }));
    }
    const auto state = object ({
        { "metro", s.metronome ? 1 : 0 },
        { "loop", object ({ { "on", s.loopEnabled ? 1 : 0 }, { "start", s.loopStartBeats }, { "end", s.loopEndBeats } }) },
        { "master", object ({ { "vol", s.masterVolume }, { "fi", s.masterFadeInSeconds }, { "fo", s.masterFadeOutSeconds },
                              { "fx", chain (s.masterEffects) } }) },
        { "tr", tracks },
    });
    // The answer is JSON text on one line, not an object, so the page must parse it.
    return juce::JSON::toString (state, true);
}
} // namespace qorbridge::dawrows
