// The catalog table mapping each type name to its studio and synth classes.
#include "effects/chain/EffectFactory.h"

#include "effects/EffectFamily.h"

#include "effects/drive/AmpSimulatorPedal.h"
#include "effects/drive/DrivePedals.h"
#include "effects/dynamics/BoosterPedal.h"
#include "effects/dynamics/CompressorPedal.h"
#include "effects/dynamics/DeEsserPedal.h"
#include "effects/dynamics/NoiseGatePedal.h"
#include "effects/modulation/ChorusPedal.h"
#include "effects/modulation/FlangerPedal.h"
#include "effects/modulation/PhaserPedal.h"
#include "effects/modulation/TremoloPedal.h"
#include "effects/modulation/WahWahPedal.h"
#include "effects/pitch/OctaverPedal.h"
#include "effects/pitch/VoiceCorrectionPedal.h"
#include "effects/timetone/DelayPedal.h"
#include "effects/timetone/EQPedal.h"
#include "effects/timetone/ReverbPedal.h"

namespace effects
{
namespace
{
using Maker = std::unique_ptr<AudioEffect> (*)();

// Each instantiation yields a plain function pointer, so the whole catalog can be a constexpr
// table built without allocating.
template <typename T>
std::unique_ptr<AudioEffect> make()
{
    return std::make_unique<T>();
}

struct CatalogEntry
{
    const char* type;
    Maker studio;
    Maker synth;
};

// Each row pairs a type name with its studio and synth makers. Row order is the order
// catalogTypeNames exposes and the order in which lookups try the names.
constexpr CatalogEntry catalog[] = {
    { "Reverb", &make<ReverbPedal>, &make<SynthReverbPedal> },
    { "Delay", &make<DelayPedal>, &make<SynthDelayPedal> },
    { "EQ", &make<EQPedal>, &make<SynthEQPedal> },
    { "Compressor", &make<CompressorPedal>, &make<SynthCompressorPedal> },
    { "NoiseGate", &make<NoiseGatePedal>, &make<SynthNoiseGatePedal> },
    { "Booster", &make<BoosterPedal>, &make<SynthBoosterPedal> },
    { "DeEsser", &make<DeEsserPedal>, &make<SynthDeEsserPedal> },
    { "Overdrive", &make<OverdrivePedal>, &make<SynthOverdrivePedal> },
    { "Distortion", &make<DistortionPedal>, &make<SynthDistortionPedal> },
    { "Fuzz", &make<FuzzPedal>, &make<SynthFuzzPedal> },
    { "AmpSim", &make<AmpSimulatorPedal>, &make<SynthAmpSimulatorPedal> },
    { "Chorus", &make<ChorusPedal>, &make<SynthChorusPedal> },
    { "Phaser", &make<PhaserPedal>, &make<SynthPhaserPedal> },
    { "Flanger", &make<FlangerPedal>, &make<SynthFlangerPedal> },
    { "Tremolo", &make<TremoloPedal>, &make<SynthTremoloPedal> },
    { "WahWah", &make<WahWahPedal>, &make<SynthWahWahPedal> },
    { "Octaver", &make<OctaverPedal>, &make<SynthOctaverPedal> },
    { "VoiceCorrection", &make<VoiceCorrectionPedal>, &make<SynthVoiceCorrectionPedal> },
};

// The match is linear, exact and case-sensitive. The first row with that name wins, and an empty
// or unknown name gives null.
const CatalogEntry* findEntry (const juce::String& type)
{
    for (const auto& entry : catalog)
        if (type == entry.type)
            return &entry;
    return nullptr;
}
} // namespace

// The array is filled once at static initialisation. The loop reads catalog[0] to catalog[17], so
// the 18 here must match the catalog's row count.
const std::array<const char*, 18> catalogTypeNames = [] {
    std::array<const char*, 18> names {};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = catalog[i].type;
    return names;
}();

std::unique_ptr<AudioEffect> createStudioEffect (const juce::String& type)
{
    const auto* entry = findEntry (type);
    // The maker is called only after a match, so an unknown type allocates nothing.
    return entry != nullptr ? entry->studio() : nullptr;
}

std::unique_ptr<AudioEffect> createSynthEffect (const juce::String& type)
{
    const auto* entry = findEntry (type);
    return entry != nullptr ? entry->synth() : nullptr;
}

juce::String catalogTypeOf (const AudioEffect& effect)
{
    // The name is matched against both the plain name and the "Synth"-prefixed one, so an effect
    // named "SynthDelay" returns "Delay". Any other name returns empty.
    const auto name = effect.getName();
    for (const auto& entry : catalog)
        if (name == entry.type || name == displayName<EffectFamily::synth> (entry.type))
            return entry.type;
    return {};
}
} // namespace effects

// Tracks, clips and the master bus all take their effects from this factory, which always builds
// the synth family.
std::unique_ptr<AudioEffect> dawCreateTrackFx (const juce::String& type)
{
    return effects::createSynthEffect (type);
}
