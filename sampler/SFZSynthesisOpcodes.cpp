// Synthesis opcodes read into a region's SFZSynthesis, and <curve> headers into curves.
#include "sampler/SFZSynthesisOpcodes.h"
#include "sampler/SFZOpcodes.h"
#include "sampler/SFZText.h"
#include <cmath>

namespace sfzsynthesisopcodes
{
namespace
{
using sfznumbers::readInteger;

float decimal (const juce::String& value)
{
    return (float) sfznumbers::readDecimal (value);
}

// Finds the entry for a controller or appends one with amount 0 and curve 0, so an amount opcode
// and a curve opcode for the same controller land on one entry, in either order.
SFZControllerAmount& amountFor (std::vector<SFZControllerAmount>& list, int controller)
{
    for (auto& a : list)
        if (a.controller == controller)
            return a;
    list.push_back ({ controller, 0.0f, 0 });
    return list.back();
}

/** Controller N of base + "_onccN", "_ccN" or "ccN", or -1. */
int onControllerOf (const juce::String& name, const juce::String& base)
{
    // The spellings are tried in order and the first that yields a controller wins; "cutoff_cc7"
    // fails "_oncc" and gives 7 through "_cc".
    for (const auto* joint : { "_oncc", "_cc", "cc" })
        if (const int cc = sfzopcodes::controllerOf (name, base + joint); cc >= 0)
            return cc;
    return -1;
}

/** base_onccN sets a controller's amount, base_curveccN the curve its value goes through. */
bool readControllerAmount (const juce::String& name, const juce::String& value, const juce::String& base,
                           std::vector<SFZControllerAmount>& list)
{
    // Names outside the base's family are turned away before any controller form is parsed.
    if (! name.startsWith (base))
        return false;
    if (const int cc = onControllerOf (name, base); cc >= 0)
    {
        amountFor (list, cc).amount = decimal (value);
        return true;
    }
    // The curve form sets only the curve, leaving an amount already read in place.
    if (const int cc = sfzopcodes::controllerOf (name, base + "_curvecc"); cc >= 0)
    {
        amountFor (list, cc).curve = readInteger (value);
        return true;
    }
    return false;
}

// Matching ignores case, the "_sv" spellings map onto the plain two-pole types, and any unknown
// name falls back to lpf2p, the default type.
SFZFilterType filterTypeNamed (const juce::String& value)
{
    static const std::pair<const char*, SFZFilterType> names[] = {
        { "lpf_1p", SFZFilterType::lpf1p },    { "hpf_1p", SFZFilterType::hpf1p },    { "bpf_1p", SFZFilterType::bpf1p },
        { "brf_1p", SFZFilterType::brf1p },    { "lpf_2p", SFZFilterType::lpf2p },    { "hpf_2p", SFZFilterType::hpf2p },
        { "bpf_2p", SFZFilterType::bpf2p },    { "brf_2p", SFZFilterType::brf2p },    { "lpf_2p_sv", SFZFilterType::lpf2p },
        { "hpf_2p_sv", SFZFilterType::hpf2p }, { "bpf_2p_sv", SFZFilterType::bpf2p }, { "brf_2p_sv", SFZFilterType::brf2p },
        { "lpf_4p", SFZFilterType::lpf4p },    { "hpf_4p", SFZFilterType::hpf4p },    { "lpf_6p", SFZFilterType::lpf6p },
        { "hpf_6p", SFZFilterType::hpf6p },
    };
    for (const auto& [text, type] : names)
        if (value.equalsIgnoreCase (text))
            return type;
    return SFZFilterType::lpf2p;
}

bool readFilter (const juce::String& name, const juce::String& value, int index, SFZFilterSettings& f)
{
    // The first filter answers to fil_, cutoff and resonance, the second to fil2_, cutoff2 and
    // resonance2; the first filter's plain cutoff is not taken here.
    const juce::String fil = index == 0 ? "fil_" : "fil2_";
    const juce::String cutoff = index == 0 ? "cutoff" : "cutoff2";
    const juce::String resonance = index == 0 ? "resonance" : "resonance2";
    bool known = true;
    if (name == fil + "type")
        f.type = filterTypeNamed (value);
    else if (name == resonance)
        f.resonance = decimal (value);
    else if (name == fil + "keytrack")
        f.keytrack = decimal (value);
    else if (name == fil + "keycenter")
        f.keycenter = juce::jmax (0, getMidiNoteFromToken (value));
    else if (name == fil + "veltrack")
        f.veltrack = decimal (value);
    else if (index == 1 && name == cutoff)
        f.cutoff = decimal (value);
    else
        known = readControllerAmount (name, value, cutoff, f.cutoffControllers);
    // given is set only when this filter matched an opcode, so names of the other filter or of
    // other families leave it untouched.
    if (known)
        f.given = true;
    return known;
}

// The stage is the text after the prefix, compared exactly: "fileg_attack" with prefix "fileg_"
// writes e.attack; values are stored as written, without unit conversion.
bool readEnvelope (const juce::String& name, const juce::String& value, const juce::String& prefix, SFZEnvelopeSettings& e)
{
    if (! name.startsWith (prefix))
        return false;
    const auto stage = name.substring (prefix.length());
    const std::pair<const char*, float*> fields[] = {
        { "delay", &e.delay },         { "start", &e.start },           { "attack", &e.attack },
        { "hold", &e.hold },           { "decay", &e.decay },           { "sustain", &e.sustain },
        { "release", &e.release },     { "depth", &e.depth },           { "vel2delay", &e.vel2delay },
        { "vel2attack", &e.vel2attack }, { "vel2hold", &e.vel2hold },   { "vel2decay", &e.vel2decay },
        { "vel2sustain", &e.vel2sustain }, { "vel2release", &e.vel2release }, { "vel2depth", &e.vel2depth },
    };
    for (const auto& [field, target] : fields)
        if (stage == field)
        {
            *target = decimal (value);
            return true;
        }
    // Anything else under the prefix can only be a depth controller, such as "fileg_depth_oncc1".
    return readControllerAmount (name, value, prefix + "depth", e.depthControllers);
}

// Whole opcode names are compared, and each value is stored as written.
bool readAmpExtras (const juce::String& name, const juce::String& value, SFZSynthesis& s)
{
    const std::pair<const char*, float*> fields[] = {
        { "ampeg_delay", &s.ampDelay },           { "ampeg_start", &s.ampStart },
        { "ampeg_vel2delay", &s.ampVel2delay },   { "ampeg_vel2attack", &s.ampVel2attack },
        { "ampeg_vel2hold", &s.ampVel2hold },     { "ampeg_vel2decay", &s.ampVel2decay },
        { "ampeg_vel2sustain", &s.ampVel2sustain }, { "ampeg_vel2release", &s.ampVel2release },
    };
    for (const auto& [field, target] : fields)
        if (name == field)
        {
            *target = decimal (value);
            return true;
        }
    return false;
}

// Grows the list just far enough to hold the slot; the new slots keep their defaults, whose zero
// depths leave them unused.
SFZLfoSettings& lfoAt (SFZSynthesis& s, int index)
{
    if ((int) s.lfos.size() <= index)
        s.lfos.resize ((size_t) index + 1);
    return s.lfos[(size_t) index];
}

/** amplfo_, fillfo_ and pitchlfo_: one LFO each, moving volume, cutoff or pitch by its depth. */
bool readClassicLfo (const juce::String& name, const juce::String& value, SFZSynthesis& s)
{
    // The position in this list is the LFO slot: amplfo 0, fillfo 1, pitchlfo 2, which is why
    // numbered LFOs begin at firstNumberedLfo 3.
    static const char* prefixes[] = { "amplfo_", "fillfo_", "pitchlfo_" };
    for (int i = 0; i < 3; ++i)
    {
        const juce::String prefix (prefixes[i]);
        if (! name.startsWith (prefix))
            continue;
        // Built only when an opcode of its family is really there.
        const auto stage = name.substring (prefix.length());
        const bool plain = stage == "freq" || stage == "delay" || stage == "fade" || stage == "depth";
        // An unrecognised stage such as "amplfo_wave" returns false here, before lfoAt could add a
        // slot.
        if (! plain && onControllerOf (name, prefix + "depth") < 0 && onControllerOf (name, prefix + "freq") < 0
            && sfzopcodes::controllerOf (name, prefix + "depth_curvecc") < 0)
            return false;

        auto& lfo = lfoAt (s, i);
        // The shared "depth" stage moves volume for amplfo, cutoff for fillfo and pitch for
        // pitchlfo.
        auto& depth = i == 0 ? lfo.volume : i == 1 ? lfo.cutoff : lfo.pitch;
        auto& depthControllers = i == 0 ? lfo.volumeControllers : i == 1 ? lfo.cutoffControllers : lfo.pitchControllers;
        if (stage == "freq") lfo.freq = decimal (value);
        else if (stage == "delay") lfo.delay = decimal (value);
        else if (stage == "fade") lfo.fade = decimal (value);
        else if (stage == "depth") depth = decimal (value);
        else if (! readControllerAmount (name, value, prefix + "depth", depthControllers))
            readControllerAmount (name, value, prefix + "freq", lfo.freqControllers);
        return true;
    }
    return false;
}

/** lfoN_freq, _delay, _fade, _phase, _wave, _pitch, _cutoff, _volume and their _onccM forms. */
bool readNumberedLfo (const juce::String& name, const juce::String& value, SFZSynthesis& s)
{
    if (! name.startsWith ("lfo"))
        return false;
    // The digits lie between "lfo" and the first underscore: "lfo3_pitch_oncc1" gives 3, while
    // "lfo_freq" (underscore at 3), "lfo12_freq" (above 8) and a name without an underscore are
    // all turned away.
    const int underscore = name.indexOfChar ('_');
    const auto digits = name.substring (3, underscore);
    if (underscore < 4 || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return false;
    const int number = digits.getIntValue();
    if (number < 1 || number > SFZSynthesis::maxNumberedLfos)
        return false;

    const auto prefix = name.substring (0, underscore + 1);
    const auto stage = name.substring (underscore + 1);
    // The opcode is first applied to a throwaway copy, so an unknown stage is rejected without
    // creating a slot in the region.
    SFZLfoSettings probe;
    auto* lfo = &probe;
    auto apply = [&] (SFZLfoSettings& l) -> bool
    {
        if (stage == "freq") l.freq = decimal (value);
        else if (stage == "delay") l.delay = decimal (value);
        else if (stage == "fade") l.fade = decimal (value);
        else if (stage == "phase") l.phase = decimal (value);
        else if (stage == "wave") l.wave = readInteger (value);
        else if (stage == "pitch") l.pitch = decimal (value);
        else if (stage == "cutoff") l.cutoff = decimal (value);
        else if (stage == "volume") l.volume = decimal (value);
        else
            return readControllerAmount (name, value, prefix + "pitch", l.pitchControllers)
                   || readControllerAmount (name, value, prefix + "cutoff", l.cutoffControllers)
                   || readControllerAmount (name, value, prefix + "volume", l.volumeControllers)
                   || readControllerAmount (name, value, prefix + "freq", l.freqControllers);
        return true;
    };
    if (! apply (*lfo))
        return false;
    // lfoN lives in slot N + 2, e.g. lfo1 in slot 3 and lfo8 in slot 10, the last of maxLfos.
    lfo = &lfoAt (s, SFZSynthesis::firstNumberedLfo + number - 1);
    return apply (*lfo);
}

// Key ends are read with getMidiNoteFromToken, the others with readInteger; a result below 0
// leaves the field as it was, and anything else is clamped into 0..127, so 200 stores 127.
void readZoneEnd (int& field, const juce::String& value, bool isKey)
{
    const int v = isKey ? getMidiNoteFromToken (value) : readInteger (value);
    if (v >= 0)
        field = juce::jlimit (0, 127, v);
}

bool readCrossfades (const juce::String& name, const juce::String& value, RegionState& r)
{
    auto& s = r.synthesis;
    struct Edge { const char* suffix; int SFZCrossfade::*field; };
    // Member pointers let one loop serve all four edges for the velocity, key and controller zones
    // alike.
    static const Edge edges[] = { { "in_lo", &SFZCrossfade::inLo }, { "in_hi", &SFZCrossfade::inHi },
                                  { "out_lo", &SFZCrossfade::outLo }, { "out_hi", &SFZCrossfade::outHi } };
    if (name.startsWith ("xf"))
    {
        for (const auto& edge : edges)
        {
            // The stem joins "xf" with an edge, giving names such as "xfin_lovel", "xfout_hikey"
            // or "xfin_locc64".
            const auto stem = juce::String ("xf") + edge.suffix;
            if (name == stem + "vel")
            {
                readZoneEnd (s.velocityCrossfade.*edge.field, value, false);
                return true;
            }
            if (name == stem + "key")
            {
                readZoneEnd (s.keyCrossfade.*edge.field, value, true);
                return true;
            }
            if (const int cc = sfzopcodes::controllerOf (name, stem + "cc"); cc >= 0)
            {
                // One zone is kept per controller: "xfin_locc1" and then "xfin_hicc1" edit the
                // same entry, and a new entry starts from the default zone of 0, 0, 127 and 127.
                auto* zone = static_cast<SFZControllerCrossfade*> (nullptr);
                for (auto& c : s.controllerCrossfades)
                    if (c.controller == cc)
                        zone = &c;
                if (zone == nullptr)
                {
                    s.controllerCrossfades.push_back ({ cc, {} });
                    zone = &s.controllerCrossfades.back();
                }
                readZoneEnd (zone->zone.*edge.field, value, false);
                return true;
            }
        }
    }
    // Any value other than "gain", compared ignoring case, selects the power curve.
    const bool power = ! value.equalsIgnoreCase ("gain");
    if (name == "xf_velcurve") { s.velocityPowerCurve = power; return true; }
    if (name == "xf_keycurve") { s.keyPowerCurve = power; return true; }
    if (name == "xf_cccurve") { s.controllerPowerCurve = power; return true; }
    return false;
}

bool readPlayOpcodes (const juce::String& name, const juce::String& value, RegionState& r)
{
    auto& s = r.synthesis;
    // The N of amp_velcurve_N is the velocity; writing the same N again replaces its gain, and
    // points stay in the order they were first written.
    if (const int velocity = sfzopcodes::controllerOf (name, "amp_velcurve_"); velocity >= 0)
    {
        for (auto& point : s.velocityCurvePoints)
            if (point.first == velocity)
            {
                point.second = decimal (value);
                return true;
            }
        s.velocityCurvePoints.push_back ({ velocity, decimal (value) });
        return true;
    }

    // These values are stored as written, without clamping.
    const std::pair<const char*, float*> decimals[] = {
        { "amp_random", &s.ampRandom },   { "pitch_random", &s.pitchRandom }, { "pitch_veltrack", &s.pitchVeltrack },
        { "bend_up", &s.bendUp },         { "bend_down", &s.bendDown },       { "bend_step", &s.bendStep },
        { "off_time", &s.offTime },       { "delay", &s.delay },              { "delay_random", &s.delayRandom },
    };
    for (const auto& [field, target] : decimals)
        if (name == field)
        {
            *target = decimal (value);
            return true;
        }

    const std::pair<const char*, int*> integers[] = {
        { "polyphony", &s.polyphony }, { "note_polyphony", &s.notePolyphony }, { "offset_random", &s.offsetRandom },
    };
    for (const auto& [field, target] : integers)
        if (name == field)
        {
            *target = juce::jmax (0, readInteger (value));
            return true;
        }

    if (name == "off_mode")
    {
        // "normal" becomes release and "time" becomes time; any other value, "fast" included,
        // becomes fast.
        s.offMode = value.equalsIgnoreCase ("normal") ? SFZOffMode::release
                    : value.equalsIgnoreCase ("time") ? SFZOffMode::time
                                                      : SFZOffMode::fast;
        return true;
    }

    // volume_curveccN and amplitude_curveccN go to the region's controller modulations rather than
    // to the synthesis: every entry matching the target and controller gets the curve, or one is
    // appended with amount 0.
    for (const auto* target : { "volume", "amplitude" })
        if (const int cc = sfzopcodes::controllerOf (name, juce::String (target) + "_curvecc"); cc >= 0)
        {
            const auto kind = juce::String (target) == "volume" ? ControllerTarget::volume : ControllerTarget::amplitude;
            bool found = false;
            for (auto& m : r.controllerModulations)
                if (m.target == kind && m.controller == cc)
                {
                    m.curve = readInteger (value);
                    found = true;
                }
            if (! found)
                r.controllerModulations.push_back ({ kind, cc, 0.0f, readInteger (value) });
            return true;
        }

    // tune and pitch both feed tuneControllers through amountFor, so tune_onccN and pitch_onccN
    // for the same N share one entry and the later amount wins.
    return readControllerAmount (name, value, "delay", s.delayControllers)
           || readControllerAmount (name, value, "offset", s.offsetControllers)
           || readControllerAmount (name, value, "pan", s.panControllers)
           || readControllerAmount (name, value, "tune", s.tuneControllers)
           || readControllerAmount (name, value, "pitch", s.tuneControllers);
}
} // namespace

bool read (const juce::String& name, const juce::String& value, RegionState& region)
{
    auto& s = region.synthesis;
    // The first reader that accepts the name wins, so pitcheg_ and pitchlfo_ names are taken by
    // their own readers before readPlayOpcodes tries the generic pitch controllers.
    return readFilter (name, value, 0, s.filters[0]) || readFilter (name, value, 1, s.filters[1])
           || readEnvelope (name, value, "fileg_", s.filterEnvelope) || readEnvelope (name, value, "pitcheg_", s.pitchEnvelope)
           || readAmpExtras (name, value, s) || readClassicLfo (name, value, s) || readNumberedLfo (name, value, s)
           || readCrossfades (name, value, region) || readPlayOpcodes (name, value, region);
}

bool isSynthesisOpcode (const juce::String& name)
{
    // Each reader decides by name alone, so reading the value "0" into a throwaway region answers
    // for any value and leaves no trace in a real region.
    RegionState scratch;
    return read (name, "0", scratch);
}

bool isCurveOpcode (const juce::String& name)
{
    if (name == "curve_index")
        return true;
    // Accepts "v" followed by one to three digits up to 127, so "v064" and "v64" both pass and
    // name the same point, while "v128" is rejected.
    const auto digits = name.substring (1);
    return name.startsWithChar ('v') && digits.isNotEmpty() && digits.length() <= 3 && digits.containsOnly ("0123456789")
           && digits.getIntValue() <= 127;
}

// Other names are ignored; a point written twice keeps its last value.
void CurveHeader::read (const juce::String& name, const juce::String& value)
{
    if (name == "curve_index")
        index = sfznumbers::readInteger (value);
    else if (isCurveOpcode (name))
        points[name.substring (1).getIntValue()] = (float) sfznumbers::readDecimal (value);
}

SFZCurve CurveHeader::toCurve() const
{
    // try_emplace adds an endpoint only when it was not written, so the curve runs from 0 at key 0
    // to 1 at key 127 unless the header says otherwise.
    auto all = points;
    all.try_emplace (0, 0.0f);
    all.try_emplace (127, 1.0f);
    SFZCurve curve {};
    auto next = all.begin();
    auto previous = next++;
    // The map is sorted, so each index is interpolated between its nearest points: with points at
    // 0 (value 0) and 64 (value 1), index 32 gets t = 32 / 64 = 0.5 and value 0.5.
    for (int i = 0; i < 128; ++i)
    {
        while (next != all.end() && next->first < i)
            previous = next++;
        // Because 127 is always present, next reaches the end only after the last point, where the
        // value holds.
        if (next == all.end() || i == previous->first)
            curve[(size_t) i] = previous->second;
        else
        {
            const float t = (float) (i - previous->first) / (float) (next->first - previous->first);
            curve[(size_t) i] = previous->second + t * (next->second - previous->second);
        }
    }
    return curve;
}

SFZCurve builtinCurve (int index)
{
    SFZCurve curve {};
    for (int i = 0; i < 128; ++i)
    {
        // x runs from 0 at index 0 to 1 at index 127, so every curve is defined on that range.
        const float x = (float) i / 127.0f;
        float y = x;
        switch (index)
        {
            case 1: y = 2.0f * x - 1.0f; break;
            case 2: y = 1.0f - x; break;
            case 3: y = 1.0f - 2.0f * x; break;
            case 4: y = x * x; break;
            // Curves 5 and 6 square to x and 1 - x, so their squares sum to 1 at every index,
            // keeping the power constant across a crossfade.
            case 5: y = std::sqrt (x); break;
            case 6: y = std::sqrt (1.0f - x); break;
            // Index 0 and any index without a built-in shape keep the linear y = x.
            default: break;
        }
        curve[(size_t) i] = y;
    }
    return curve;
}
} // namespace sfzsynthesisopcodes
