// Generator arithmetic between the preset and instrument levels of a SoundFont.
#include "SoundFontZones.h"

namespace sf2
{
namespace
{
using Values = std::array<int, generatorCount>;

bool isRange (int op) noexcept { return op == keyRange || op == velRange; }

/** Generators that only have a meaning inside an instrument; at preset level they are ignored. */
bool instrumentOnly (int op) noexcept
{
    switch (op)
    {
        case 0: case 1: case 2: case 3: case 4: case 12: case 45: case 46: case 47: case 50:
        case sampleModes: case exclusiveClass: case overridingRootKey: case sampleID:
            return true;
        default:
            return false;
    }
}

struct Level
{
    Values values {};
    Range keys, velocities;
};

/** Applies a zone's generators over `level` (a local zone's value replaces the global zone's). */
void apply (const StoredZone& zone, Level& level, bool presetLevel)
{
    for (auto& g : zone.generators)
    {
        if (g.op == keyRange)
            level.keys = { g.amount.lo(), g.amount.hi() };
        else if (g.op == velRange)
            level.velocities = { g.amount.lo(), g.amount.hi() };
        else if (g.op >= 0 && g.op < generatorCount && ! isRange (g.op) && ! (presetLevel && instrumentOnly (g.op)))
            level.values[(size_t) g.op] = (g.op == sampleID || g.op == instrument) ? (int) g.amount.raw : g.amount.asSigned();
    }
}

/** The zones holding `terminalOp`, each over the global zone (the first zone, when it lacks it). */
std::vector<Level> localZones (const std::vector<StoredZone>& zones, int terminalOp, const Level& start, bool presetLevel)
{
    Level global = start;
    size_t first = 0;
    if (! zones.empty() && zones.front().terminal (terminalOp) < 0)
    {
        apply (zones.front(), global, presetLevel);
        first = 1;
    }

    std::vector<Level> out;
    for (size_t z = first; z < zones.size(); ++z)
    {
        if (zones[z].terminal (terminalOp) < 0)
            continue; // a later zone without its terminal generator is ignored
        Level level = global;
        apply (zones[z], level, presetLevel);
        level.values[(size_t) terminalOp] = zones[z].terminal (terminalOp);
        out.push_back (level);
    }
    return out;
}
} // namespace

int defaultValue (int op) noexcept
{
    switch (op)
    {
        case 8: return 13500; // initialFilterFc
        case 21: case 23: case 25: case 26: case 27: case 28: case 30:
        case 33: case attackVolEnv: case 35: case decayVolEnv: case releaseVolEnv:
            return -12000;
        case scaleTuning: return 100;
        case overridingRootKey: return -1;
        case 46: case 47: return -1; // keynum, velocity
        default: return 0;
    }
}

std::vector<Zone> flattenPreset (const SoundFont& font, int presetIndex)
{
    Level presetStart; // preset generators are offsets: zero unless given
    Level instrumentStart;
    for (int op = 0; op < generatorCount; ++op)
        instrumentStart.values[(size_t) op] = defaultValue (op);

    std::vector<Zone> out;
    const auto& preset = font.presets[(size_t) presetIndex];
    for (const auto& presetZone : localZones (preset.zones, instrument, presetStart, true))
    {
        const auto& instr = font.instruments[(size_t) presetZone.values[instrument]];
        for (const auto& instrumentZone : localZones (instr.zones, sampleID, instrumentStart, false))
        {
            Zone zone;
            zone.sampleIndex = instrumentZone.values[sampleID];
            zone.keys = instrumentZone.keys.intersect (presetZone.keys);
            zone.velocities = instrumentZone.velocities.intersect (presetZone.velocities);
            if (zone.keys.empty() || zone.velocities.empty() || font.samples[(size_t) zone.sampleIndex].isRom())
                continue;
            for (int op = 0; op < generatorCount; ++op)
                zone.value[(size_t) op] = instrumentZone.values[(size_t) op]
                                          + (instrumentOnly (op) || op == instrument ? 0 : presetZone.values[(size_t) op]);
            zone.value[instrument] = presetZone.values[instrument];
            out.push_back (zone);
        }
    }
    return out;
}
} // namespace sf2
