// Header-by-header interpretation of flattened SFZ lines and the merging of regions that differ
// only in their key range.
#include "sampler/SFZLoader.h"
#include "sampler/SFZText.h"

namespace sfzregions
{
namespace
{
juce::String prepareLine (juce::String line)
{
    // Sample names without quotes may run straight into the next opcode; a blank after each known
    // extension ends the value there.
    for (auto* ext : { ".ogg", ".m4a", ".M4A", ".wav", ".WAV", ".flac" })
        line = line.replace (ext, juce::String (ext) + " ");
    line = line.removeCharacters ("\r\n").trim();
    return " " + line + " ";
}

juce::String sampleName (const juce::String& value, const juce::String& defaultPath)
{
    auto name = value.replaceCharacter ('\\', '/').trim();
    const int dot = name.lastIndexOfChar ('.');
    if (dot >= 0)
        name = name.substring (0, dot);
    name = defaultPath + name;
    const int samplesAt = name.indexOf ("samples/");
    return samplesAt > 0 ? name.substring (samplesAt) : name;
}

void setNote (int& field, const juce::String& value)
{
    const int note = getMidiNoteFromToken (value);
    if (note >= 0)
        field = note;
}

void readOpcodes (const juce::String& line, const juce::String& keyLine, const juce::String& defaultPath,
                  RegionState& s)
{
    using namespace sfznumbers;
    auto tag = [&line] (const char* name) { return getTagValue (line, juce::String (" ") + name + "="); };
    auto integer = [&] (const char* name, int& field) { const auto v = tag (name); if (v.isNotEmpty()) field = readInteger (v); };
    auto decimal = [&] (const char* name, auto& field)
    {
        const auto v = tag (name);
        if (v.isNotEmpty())
            field = (std::remove_reference_t<decltype (field)>) readDecimal (v);
    };

    if (const auto v = tag ("sample"); v.isNotEmpty())
        s.sample = sampleName (v, defaultPath);

    if (const auto v = getTagValue (keyLine, " key="); v.isNotEmpty())
    {
        const int note = getMidiNoteFromToken (v);
        if (note >= 0)
            s.loKey = s.hiKey = s.pitchKeycenter = note;
    }

    if (const auto v = tag ("lokey"); v.isNotEmpty()) setNote (s.loKey, v);
    if (const auto v = tag ("hikey"); v.isNotEmpty()) setNote (s.hiKey, v);
    if (const auto v = tag ("pitch_keycenter"); v.isNotEmpty()) setNote (s.pitchKeycenter, v);
    integer ("transpose", s.transpose);
    decimal ("volume", s.volume);
    decimal ("pan", s.pan);
    decimal ("amp_veltrack", s.ampVeltrack);
    integer ("lovel", s.loVel);
    integer ("hivel", s.hiVel);
    decimal ("lorand", s.loRand);
    decimal ("hirand", s.hiRand);
    integer ("seq_position", s.seqPosition);
    integer ("seq_length", s.seqLength);
    decimal ("ampeg_attack", s.ampegAttack);
    decimal ("ampeg_hold", s.ampegHold);
    decimal ("ampeg_decay", s.ampegDecay);
    decimal ("ampeg_sustain", s.ampegSustain);
    decimal ("ampeg_release", s.ampegRelease);
    integer ("tune", s.tune);
    if (const auto v = tag ("sw_last"); v.isNotEmpty()) s.swLast = getMidiNoteFromToken (v);
    integer ("group", s.group);
    integer ("off_by", s.offBy);
    decimal ("pitchlfo_freq", s.pitchLfoFreq);
    decimal ("pitchlfo_depth", s.pitchLfoDepth);
    if (const auto v = tag ("loop_mode"); v.isNotEmpty()) s.loopMode = v;
    integer ("loop_start", s.loopStart);
    integer ("loop_end", s.loopEnd);
    integer ("locc1", s.loCC1);
    integer ("hicc1", s.hiCC1);
    decimal ("cutoff", s.cutoff);
}
} // namespace

std::vector<RegionState> readRegions (const juce::StringArray& lines, juce::String& currentDirectory)
{
    std::vector<RegionState> committed;
    juce::String defaultPath;
    RegionState global, group, region;
    RegionState* target = &global;
    const juce::String marker (SFZLoader::directoryMarker);

    auto commitRegion = [&]
    {
        if (region.sample.isNotEmpty())
            committed.push_back (region);
    };

    for (const auto& raw : lines)
    {
        if (raw.startsWith (marker))
        {
            currentDirectory = raw.substring (marker.length()).trim();
            continue;
        }

        const auto line = prepareLine (raw);
        const auto keyLine = line.replace (" lokey=", " LK=").replace (" hikey=", " HK=").replace (" pitch_keycenter=", " PK=");

        if (line.contains ("<control>"))
            defaultPath = {};
        if (line.contains (" default_path="))
            defaultPath = getTagValue (line, " default_path=").replaceCharacter ('\\', '/').trim();

        if (line.contains ("<global>"))
        {
            global = RegionState();
            target = &global;
        }
        else if (line.contains ("<group>"))
        {
            commitRegion();
            group = global;
            region = RegionState();
            target = &group;
        }
        else if (line.contains ("<region>"))
        {
            commitRegion();
            region = group;
            target = &region;
        }

        readOpcodes (line, keyLine, defaultPath, *target);
    }

    commitRegion();
    return committed;
}

std::map<juce::String, MergedRegion> mergeRegions (const std::vector<RegionState>& regions)
{
    std::map<juce::String, MergedRegion> merged;
    for (const auto& r : regions)
    {
        const auto key = juce::StringArray { r.sample, juce::String (r.pitchKeycenter), juce::String (r.loVel),
                                             juce::String (r.hiVel), juce::String (r.ampegAttack),
                                             juce::String (r.ampegRelease), juce::String (r.tune),
                                             juce::String (r.volume), juce::String (r.pan),
                                             juce::String (r.seqPosition), juce::String (r.swLast) }
                             .joinIntoString ("|");

        auto& keys = merged.try_emplace (key, MergedRegion { r, {} }).first->second.keys;
        // Notes above 127 can never sound; bounding the bit set keeps a bogus key=999999999 from
        // allocating a huge set.
        const int lo = r.loKey;
        const int hi = juce::jmin (juce::jmax (r.hiKey, r.loKey), 127);
        if (lo <= 127)
            keys.setRange (lo, hi - lo + 1, true);
    }
    return merged;
}
} // namespace sfzregions
