// Catalog entries and the General MIDI preset choice for each.
#include "GmCatalog.h"

namespace sf2sfz
{
namespace
{
// Bank 128 is the SoundFont percussion bank; the kit program numbers below are within it.
constexpr int drumBank = 128;
constexpr int standardKit = 0, electronicKit = 24, tr808Kit = 25;
} // namespace

// Built once on first call. Ids 0..127 are zero-based program numbers, and the name prefix is one
// higher (id 0 gives "001_piano"). Ids 128..130 are the three kits.
const std::vector<CatalogEntry>& catalog()
{
    static const std::vector<CatalogEntry> entries {
        { 0, "001_piano" },          { 1, "002_brightpiano" },        { 3, "004_honkytonkpiano" },
        { 4, "005_electricpiano1" }, { 5, "006_electricpiano2" },     { 13, "014_xylophone" },
        { 14, "015_tubularbells" },  { 16, "017_drawbarorgan" },      { 17, "018_percussiveorgan" },
        { 18, "019_rockorgan" },     { 19, "020_churchorgan" },       { 21, "022_accordion" },
        { 24, "025_guitarnylon" },   { 25, "026_guitarsteel" },       { 27, "028_electricguitarclean" },
        { 28, "029_electricguitarmuted" },
        { 32, "033_acousticbass" },  { 33, "034_electricbassfinger" }, { 34, "035_electricbasspicked" },
        { 38, "039_synthbass1" },    { 39, "040_synthbass2" },        { 40, "041_violin" },
        { 42, "043_cello" },         { 46, "047_orchestralharp" },    { 47, "048_timpani" },
        { 50, "051_synthstrings1" }, { 51, "052_synthstrings2" },     { 56, "057_trumpets" },
        { 62, "063_synthbrass1" },   { 63, "064_synthbrass2" },
        { 66, "067_tenorsaxophone" }, { 71, "072_clarinet" },         { 74, "075_recorder" },
        { 79, "080_ocarina" },       { 80, "081_synthsquare" },       { 87, "088_synthbasslead" },
        { 91, "092_synthpadchoir" }, { 105, "106_cavaquinho" },       { 108, "109_kalimba" },
        { 109, "110_bagpipe" },      { 128, "129_percussion" },       { 129, "130_tr808" },
        { 130, "131_tr909" },
    };
    return entries;
}

// Any id of 128 or more is treated as a drum kit.
bool isDrumKit (const CatalogEntry& entry) noexcept { return entry.id >= 128; }

// Melodic entries take bank 0 with program id and have no fallback.
int presetFor (const sf2::SoundFont& font, const CatalogEntry& entry)
{
    if (! isDrumKit (entry))
        return font.findPreset (0, entry.id);

    // Candidates are in priority order, and -1 entries are passed over. Id 129 tries program 25,
    // then any preset named "808". Id 130 tries a "909" name first, then program 24. Every kit
    // ends with the Standard kit, which is id 128's only candidate.
    std::vector<int> candidates;
    if (entry.id == 129)
        candidates = { font.findPreset (drumBank, tr808Kit), font.findPresetNamed (drumBank, "808") };
    else if (entry.id == 130)
        candidates = { font.findPresetNamed (drumBank, "909"), font.findPreset (drumBank, electronicKit) };
    candidates.push_back (font.findPreset (drumBank, standardKit));

    for (int index : candidates)
        if (index >= 0)
            return index;
    // -1 means no candidate exists; convert records a note and skips the entry.
    return -1;
}
} // namespace sf2sfz
