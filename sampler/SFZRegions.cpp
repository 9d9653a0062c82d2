// Header-by-header interpretation of flattened SFZ lines and the merging of regions that differ
// only in their key range.
#include "sampler/SFZLoader.h"
#include "sampler/SFZOpcodes.h"
#include "sampler/SFZSynthesisOpcodes.h"
#include "sampler/SFZText.h"
#include <cstring>
#include <optional>
#include <utility>

namespace sfzregions
{
namespace
{
/** Whether the line holds the text, by a byte search over its UTF-8 (the same answer as a search
    by characters, many times faster). */
bool has (const juce::String& line, const char* text)
{
    // A byte search is enough for these ASCII needles, because no multibyte UTF-8 sequence
    // contains an ASCII byte.
    return std::strstr (line.toRawUTF8(), text) != nullptr;
}

// "<region>sample=a.wavlokey=60" becomes " <region> sample=a.wav lokey=60 ". The outer blanks let
// a " name=" search match the first opcode on the line just like the later ones.
juce::String prepareLine (juce::String line)
{
    // Sample names without quotes may run straight into the next opcode; a blank after each known
    // extension ends the value there. A blank after each header lets an opcode written against
    // it ("<region>sample=...") be found like any other.
    for (auto* ext : { ".ogg", ".m4a", ".M4A", ".wav", ".WAV", ".flac" })
        if (has (line, ext))
            line = *sfztext::replacedWithin (line, ext, juce::String (ext) + " ");
    if (has (line, ">"))
        line = *sfztext::replacedWithin (line, ">", "> ");
    // Line breaks are removed before trimming, so that the added outer blanks sit against real
    // text.
    line = line.removeCharacters ("\r\n").trim();
    return " " + line + " ";
}

/** The line the key opcode is read from: lokey, hikey and pitch_keycenter renamed out of its way. */
juce::String keyOpcodesRenamed (juce::String line)
{
    // The renamed copy serves only the key lookup in readOpcodes; every other opcode is read from
    // the unchanged line.
    for (const auto& names : { std::pair { " lokey=", " LK=" }, { " hikey=", " HK=" }, { " pitch_keycenter=", " PK=" } })
        line = *sfztext::replacedWithin (line, names.first, names.second);
    return line;
}

// "..\samples\piano\C4.wav" with an empty default path becomes "../samples/piano/C4": the
// backslashes turn into slashes, the extension is dropped and the text before "samples/" is cut.
// The search for "samples/" is case-sensitive.
juce::String sampleName (const juce::String& value, const juce::String& defaultPath)
{
    auto name = value.replaceCharacter ('\\', '/').trim();
    if (name.startsWithChar ('*'))
        return name; // a built-in generator, not a file
    const int dot = name.lastIndexOfChar ('.');
    if (dot >= 0)
        name = name.substring (0, dot);
    name = defaultPath + name;
    const int samplesAt = name.indexOf ("samples/");
    return samplesAt > 0 ? name.substring (samplesAt) : name;
}

// A negative result from getMidiNoteFromToken counts as unreadable and leaves the value the field
// inherited from the enclosing header.
void setNote (int& field, const juce::String& value)
{
    const int note = getMidiNoteFromToken (value);
    if (note >= 0)
        field = note;
}

// Matching is exact and case-sensitive; any other value, "attack" included, gives attack.
SFZTrigger triggerNamed (const juce::String& value)
{
    if (value == "release") return SFZTrigger::release;
    if (value == "release_key") return SFZTrigger::releaseKey;
    if (value == "first") return SFZTrigger::first;
    if (value == "legato") return SFZTrigger::legato;
    return SFZTrigger::attack;
}

// There is one entry per controller, so locc64 and hicc64 edit the same range even when they
// appear on different lines. A new entry starts at 0..127, so a lone locc64=100 gives the range
// 100..127.
ControllerRange& rangeFor (RegionState& s, int controller)
{
    for (auto& r : s.controllerRanges)
        if (r.controller == controller)
            return r;
    s.controllerRanges.push_back ({ controller, 0, 127 });
    return s.controllerRanges.back();
}

// Entries are keyed by target and controller. A second ampeg_decay_oncc1 replaces the amount but
// keeps the curve of the existing entry.
void setModulation (RegionState& s, ControllerModulation m)
{
    for (auto& existing : s.controllerModulations)
        if (existing.target == m.target && existing.controller == m.controller)
        {
            existing.amount = m.amount;
            return;
        }
    s.controllerModulations.push_back (m);
}

// s already holds the values copied from the enclosing header. Each opcode present on the line
// overwrites its field, and an absent one leaves the field unchanged. The order of the reads
// matters wherever two opcodes write the same field.
void readOpcodes (const juce::String& line, const juce::String& keyLine, const juce::StringArray& names,
                  const juce::String& defaultPath, RegionState& s)
{
    using namespace sfznumbers;
    // " name=" can only be on the line when the line's names hold "name": looking up only those
    // spares dozens of text searches per line, which a load from the pool is mostly made of.
    auto tag = [&line, &names] (const char* name)
    {
        return names.contains (name) ? getTagValue (line, juce::String (" ") + name + "=") : juce::String();
    };
    // An empty value leaves the field unchanged.
    auto integer = [&] (const char* name, int& field) { const auto v = tag (name); if (v.isNotEmpty()) field = readInteger (v); };
    // The decimal is cast to the field's own type, so float fields and double fields share this
    // one reader.
    auto decimal = [&] (const char* name, auto& field)
    {
        const auto v = tag (name);
        if (v.isNotEmpty())
            field = (std::remove_reference_t<decltype (field)>) readDecimal (v);
    };

    // The sample, like default_path, is read with getPathValue rather than getTagValue.
    if (const auto v = names.contains ("sample") ? getPathValue (line, " sample=") : juce::String(); v.isNotEmpty())
        s.sample = sampleName (v, defaultPath);

    // key sets the low key, the high key and the centre together. lokey, hikey and pitch_keycenter
    // are read after it, so "key=60 hikey=62" gives the range 60..62 with its centre at 60.
    if (const auto v = names.contains ("key") ? getTagValue (keyLine, " key=") : juce::String(); v.isNotEmpty())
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
    // Unlike setNote, this stores whatever getMidiNoteFromToken returns; noteInstrumentWideFacts
    // uses only values in 0..127.
    if (const auto v = tag ("sw_last"); v.isNotEmpty()) s.swLast = getMidiNoteFromToken (v);
    integer ("group", s.group);
    integer ("off_by", s.offBy);
    decimal ("pitchlfo_freq", s.pitchLfoFreq);
    decimal ("pitchlfo_depth", s.pitchLfoDepth);
    if (const auto v = tag ("loop_mode"); v.isNotEmpty()) s.loopMode = v;
    integer ("loop_start", s.loopStart);
    integer ("loop_end", s.loopEnd);
    decimal ("cutoff", s.cutoff);

    if (const auto v = tag ("trigger"); v.isNotEmpty()) s.trigger = triggerNamed (v);
    decimal ("rt_decay", s.rtDecay);
    if (const auto v = tag ("sw_lokey"); v.isNotEmpty()) setNote (s.swLoKey, v);
    if (const auto v = tag ("sw_hikey"); v.isNotEmpty()) setNote (s.swHiKey, v);
    if (const auto v = tag ("sw_down"); v.isNotEmpty()) setNote (s.swDown, v);
    if (const auto v = tag ("sw_up"); v.isNotEmpty()) setNote (s.swUp, v);
    integer ("loprog", s.loProg);
    integer ("hiprog", s.hiProg);
    integer ("offset", s.offset);
    // end stays INT_MAX unless it is written, and wideOpcodesKey tests for exactly that value.
    integer ("end", s.end);
    integer ("count", s.count);
    decimal ("amplitude", s.amplitude);
}

/** The numbered opcodes of a line: controller conditions and controller modulations. */
void readFamilies (const juce::String& line, const juce::StringArray& names, RegionState& s)
{
    using namespace sfznumbers;
    // Every name on the line is tried, the fixed ones included. locc and hicc come first, then the
    // modulation spellings. The synthesis reader gets the rest, leaving out fixed names other than
    // pitchlfo_*.
    for (const auto& name : names)
    {
        // A name whose value is empty on this line is skipped, so an existing range or modulation
        // is kept.
        const auto value = getTagValue (line, " " + name + "=");
        if (value.isEmpty())
            continue;
        if (const int cc = sfzopcodes::controllerOf (name, "locc"); cc >= 0)
            rangeFor (s, cc).lo = readInteger (value);
        else if (const int hc = sfzopcodes::controllerOf (name, "hicc"); hc >= 0)
            rangeFor (s, hc).hi = readInteger (value);
        else if (auto m = sfzopcodes::modulationOf (name))
            setModulation (s, { m->target, m->controller, (float) readDecimal (value) });
        else if (! sfzopcodes::isFixedName (name) || name.startsWith ("pitchlfo_"))
            sfzsynthesisopcodes::read (name, value, s);
    }
}

/** Opcodes that speak for the whole instrument, wherever they are written. */
void readInstrumentOpcodes (const juce::String& line, const juce::StringArray& names, QORInstrumentControls& controls)
{
    // set_ccN stores the initial value of controller N, clamped to 0..127; controllerOf already
    // keeps N within 0..127. These controls apply to the whole instrument whatever header the line
    // sits under, and a later line overrides an earlier one.
    for (const auto& name : names)
        if (const int cc = sfzopcodes::controllerOf (name, "set_cc"); cc >= 0)
            if (const auto v = getTagValue (line, " " + name + "="); v.isNotEmpty())
                controls.initialControllers[(size_t) cc] = (std::int8_t) juce::jlimit (0, 127, sfznumbers::readInteger (v));

    // sw_default is searched on every line, not only when the name list holds it. An unreadable
    // note keeps the previous default.
    if (const auto v = getTagValue (line, " sw_default="); v.isNotEmpty())
        if (const int note = getMidiNoteFromToken (v); note >= 0)
            controls.defaultSwitch = note;
    // note_offset is clamped to -127..127 and octave_offset to -10..10.
    if (names.contains ("note_offset"))
        controls.noteOffset = juce::jlimit (-127, 127, sfznumbers::readInteger (getTagValue (line, " note_offset=")));
    if (names.contains ("octave_offset"))
        controls.octaveOffset = juce::jlimit (-10, 10, sfznumbers::readInteger (getTagValue (line, " octave_offset=")));
}

/** Every synthesis setting as text, for the merge key. */
juce::String describe (const SFZSynthesis& s)
{
    // The text is only ever compared inside a merge key. A setting left out of it would let
    // regions that differ only in that setting merge into one.
    juce::StringArray p;
    auto amounts = [&p] (const std::vector<SFZControllerAmount>& list)
    {
        for (const auto& a : list)
            p.add (juce::String (a.controller) + ":" + juce::String (a.amount) + ":" + juce::String (a.curve));
        // Closing each list with ";" keeps lists of different lengths from producing the same
        // text. Two amounts followed by an empty list cannot read the same as one amount followed
        // by one.
        p.add (";");
    };
    auto envelope = [&] (const SFZEnvelopeSettings& e)
    {
        for (const float v : { e.delay, e.start, e.attack, e.hold, e.decay, e.sustain, e.release, e.depth, e.vel2delay,
                               e.vel2attack, e.vel2hold, e.vel2decay, e.vel2sustain, e.vel2release, e.vel2depth })
            p.add (juce::String (v));
        amounts (e.depthControllers);
    };
    auto zone = [&p] (const SFZCrossfade& z)
    {
        p.add (juce::String (z.inLo) + "/" + juce::String (z.inHi) + "/" + juce::String (z.outLo) + "/" + juce::String (z.outHi));
    };
    for (const auto& f : s.filters)
    {
        p.add (juce::String ((int) f.given) + "/" + juce::String ((int) f.type) + "/" + juce::String (f.cutoff) + "/"
               + juce::String (f.resonance) + "/" + juce::String (f.keytrack) + "/" + juce::String (f.keycenter) + "/"
               + juce::String (f.veltrack));
        amounts (f.cutoffControllers);
    }
    envelope (s.filterEnvelope);
    envelope (s.pitchEnvelope);
    for (const auto& l : s.lfos)
    {
        for (const float v : { l.freq, l.delay, l.fade, l.phase, (float) l.wave, l.pitch, l.cutoff, l.volume })
            p.add (juce::String (v));
        for (const auto* list : { &l.pitchControllers, &l.cutoffControllers, &l.volumeControllers, &l.freqControllers })
            amounts (*list);
    }
    for (const float v : { s.ampDelay, s.ampStart, s.ampVel2delay, s.ampVel2attack, s.ampVel2hold, s.ampVel2decay,
                           s.ampVel2sustain, s.ampVel2release, s.ampRandom, s.pitchRandom, s.pitchVeltrack, s.bendUp,
                           s.bendDown, s.bendStep, s.offTime, s.delay, s.delayRandom })
        p.add (juce::String (v));
    for (const auto& [velocity, gain] : s.velocityCurvePoints)
        p.add ("v" + juce::String (velocity) + "=" + juce::String (gain));
    zone (s.velocityCrossfade);
    zone (s.keyCrossfade);
    for (const auto& c : s.controllerCrossfades)
    {
        p.add ("x" + juce::String (c.controller));
        zone (c.zone);
    }
    p.add (juce::String ((int) s.velocityPowerCurve) + juce::String ((int) s.keyPowerCurve) + juce::String ((int) s.controllerPowerCurve));
    p.add (juce::String (s.polyphony) + "/" + juce::String (s.notePolyphony) + "/" + juce::String ((int) s.offMode) + "/"
           + juce::String (s.offsetRandom));
    for (const auto* list : { &s.delayControllers, &s.offsetControllers, &s.panControllers, &s.tuneControllers })
        amounts (*list);
    return p.joinIntoString (",");
}

/** True when the synthesis holds only defaults (a direct check; the text form is slow to build). */
bool isPlain (const SFZSynthesis& s)
{
    // The defaults come from one default-constructed SFZSynthesis, built on the first call. Every
    // list counts as plain only when it is empty, so any LFO, curve point, crossfade or controller
    // amount sends the region through describe. Fields added to SFZSynthesis need a check here as
    // well as a place in describe.
    static const SFZSynthesis d;
    auto sameFilter = [] (const SFZFilterSettings& a, const SFZFilterSettings& b)
    {
        return a.given == b.given && a.type == b.type && a.cutoff == b.cutoff && a.resonance == b.resonance
               && a.keytrack == b.keytrack && a.keycenter == b.keycenter && a.veltrack == b.veltrack && a.cutoffControllers.empty();
    };
    auto sameEnvelope = [] (const SFZEnvelopeSettings& a, const SFZEnvelopeSettings& b)
    {
        return a.delay == b.delay && a.start == b.start && a.attack == b.attack && a.hold == b.hold && a.decay == b.decay
               && a.sustain == b.sustain && a.release == b.release && a.depth == b.depth && a.vel2delay == b.vel2delay
               && a.vel2attack == b.vel2attack && a.vel2hold == b.vel2hold && a.vel2decay == b.vel2decay
               && a.vel2sustain == b.vel2sustain && a.vel2release == b.vel2release && a.vel2depth == b.vel2depth
               && a.depthControllers.empty();
    };
    auto sameZone = [] (const SFZCrossfade& a, const SFZCrossfade& b)
    {
        return a.inLo == b.inLo && a.inHi == b.inHi && a.outLo == b.outLo && a.outHi == b.outHi;
    };
    return sameFilter (s.filters[0], d.filters[0]) && sameFilter (s.filters[1], d.filters[1])
           && sameEnvelope (s.filterEnvelope, d.filterEnvelope) && sameEnvelope (s.pitchEnvelope, d.pitchEnvelope)
           && s.lfos.empty() && s.ampDelay == d.ampDelay && s.ampStart == d.ampStart && s.ampVel2delay == d.ampVel2delay
           && s.ampVel2attack == d.ampVel2attack && s.ampVel2hold == d.ampVel2hold && s.ampVel2decay == d.ampVel2decay
           && s.ampVel2sustain == d.ampVel2sustain && s.ampVel2release == d.ampVel2release && s.velocityCurvePoints.empty()
           && s.ampRandom == d.ampRandom && s.pitchRandom == d.pitchRandom && s.pitchVeltrack == d.pitchVeltrack
           && sameZone (s.velocityCrossfade, d.velocityCrossfade) && sameZone (s.keyCrossfade, d.keyCrossfade)
           && s.controllerCrossfades.empty() && s.velocityPowerCurve == d.velocityPowerCurve
           && s.keyPowerCurve == d.keyPowerCurve && s.controllerPowerCurve == d.controllerPowerCurve && s.bendUp == d.bendUp
           && s.bendDown == d.bendDown && s.bendStep == d.bendStep && s.polyphony == d.polyphony
           && s.notePolyphony == d.notePolyphony && s.offMode == d.offMode && s.offTime == d.offTime && s.delay == d.delay
           && s.delayRandom == d.delayRandom && s.delayControllers.empty() && s.offsetRandom == d.offsetRandom
           && s.offsetControllers.empty() && s.panControllers.empty() && s.tuneControllers.empty();
}

/** Curves by index: the built-in ones, replaced or joined by the instrument's <curve> headers. */
std::vector<SFZCurve> curveTable (const std::map<int, SFZCurve>& written)
{
    // The table always has the 7 built-in slots and grows to the highest written index. Curves
    // written at 2 and 20 give 21 entries: slots 2 and 20 come from the file and every other slot
    // from builtinCurve. commitCurve keeps indices below 256, so the table never exceeds 256
    // entries.
    constexpr int builtins = 7;
    const int size = written.empty() ? builtins : juce::jmax (builtins, written.rbegin()->first + 1);
    std::vector<SFZCurve> curves;
    for (int i = 0; i < size; ++i)
    {
        const auto found = written.find (i);
        curves.push_back (found != written.end() ? found->second : sfzsynthesisopcodes::builtinCurve (i));
    }
    return curves;
}

// A switch range with only one end given fills in 0 or 127 for the other, so sw_lokey=36 on its
// own marks keys 36..127. An end above 127 is capped to 127, and a low end above 127 marks
// nothing.
void noteInstrumentWideFacts (const std::vector<RegionState>& regions, QORInstrumentControls& controls)
{
    for (const auto& r : regions)
    {
        if (r.trigger == SFZTrigger::release || r.trigger == SFZTrigger::releaseKey)
            controls.hasReleaseTriggers = true;
        if (r.swLoKey >= 0 || r.swHiKey >= 0)
        {
            const int lo = r.swLoKey >= 0 ? r.swLoKey : 0;
            const int hi = juce::jmin (r.swHiKey >= 0 ? r.swHiKey : 127, 127);
            for (int n = lo; n <= hi; ++n)
                controls.switchKeys.set ((size_t) n);
        }
        if (r.swLast >= 0 && r.swLast < 128)
            controls.switchKeys.set ((size_t) r.swLast);
    }
}

/** The part of the merge key that only regions using the wider opcode set carry, so that the
    catalog's keys (and so its order of sounds) stay as they were. */
juce::String wideOpcodesKey (const RegionState& r)
{
    // Each part is added only when its fields differ from the RegionState defaults. A region that
    // uses none of them gives an empty string, and mergeRegions then adds nothing to its key.
    juce::StringArray parts;
    // The leading letter of each part ("t", "sw", "p", "s", "a", "cc", "m") keeps parts of
    // different kinds from reading alike.
    if (r.trigger != SFZTrigger::attack || r.rtDecay != 0.0f)
        parts.add ("t" + juce::String ((int) r.trigger) + "/" + juce::String (r.rtDecay));
    if (r.swLoKey >= 0 || r.swHiKey >= 0 || r.swDown >= 0 || r.swUp >= 0)
        parts.add ("sw" + juce::String (r.swLoKey) + "/" + juce::String (r.swHiKey) + "/" + juce::String (r.swDown) + "/" + juce::String (r.swUp));
    if (r.loProg != 0 || r.hiProg != 127)
        parts.add ("p" + juce::String (r.loProg) + "/" + juce::String (r.hiProg));
    if (r.offset != 0 || r.end != INT_MAX || r.count != 0)
        parts.add ("s" + juce::String (r.offset) + "/" + juce::String (r.end) + "/" + juce::String (r.count));
    if (r.amplitude != 100.0f)
        parts.add ("a" + juce::String (r.amplitude));
    for (const auto& c : r.controllerRanges)
        parts.add ("cc" + juce::String (c.controller) + "/" + juce::String (c.lo) + "/" + juce::String (c.hi));
    for (const auto& m : r.controllerModulations)
        parts.add ("m" + juce::String ((int) m.target) + "/" + juce::String (m.controller) + "/" + juce::String (m.amount)
                   + (m.curve != 0 ? "/" + juce::String (m.curve) : juce::String()));
    // Building the text form of the synthesis is slow, so it is skipped for the common all-default
    // case.
    if (! isPlain (r.synthesis))
        parts.add (describe (r.synthesis));
    return parts.joinIntoString ("|");
}
} // namespace

// Headers nest global, master, group, region: a new header copies its parent's state, and target
// points at the state that the line's opcodes update. A region is pushed when the next master,
// group or region header starts, or at the end, and only when it has a sample. Regions come out in
// file order.
Reading readRegions (const juce::StringArray& lines, juce::String& currentDirectory)
{
    Reading reading;
    juce::String defaultPath;
    RegionState global, master, group, region;
    // Opcodes written before any header go to global.
    RegionState* target = &global;
    // These two flags choose a region's parent: master for a region written straight under
    // <master>, group otherwise.
    bool underMaster = false, groupSinceMaster = false;
    std::map<int, SFZCurve> curves;
    std::optional<sfzsynthesisopcodes::CurveHeader> curve; // while opcodes go to a <curve> header
    // A curve is stored only when its index lies in 0..255. A later <curve> with the same index
    // replaces the earlier one.
    auto commitCurve = [&]
    {
        if (curve.has_value() && curve->index >= 0 && curve->index < 256)
            curves[curve->index] = curve->toCurve();
        curve.reset();
    };
    const juce::String marker (SFZLoader::directoryMarker);

    auto commitRegion = [&]
    {
        if (region.sample.isNotEmpty())
            reading.regions.push_back (region);
    };

    for (const auto& raw : lines)
    {
        // Directory markers come from preprocessing; each one only switches currentDirectory and
        // holds no opcodes.
        if (raw.startsWith (marker))
        {
            currentDirectory = raw.substring (marker.length()).trim();
            continue;
        }

        const auto line = prepareLine (raw);

        // The reset comes before default_path is read, so "<control> default_path=x/" on one line
        // still sets the new path.
        if (has (line, "<control>"))
            defaultPath = {};
        if (has (line, " default_path="))
            defaultPath = getPathValue (line, " default_path=").replaceCharacter ('\\', '/').trim();

        // Any header ends a <curve> that is still collecting opcodes, so a curve is always stored
        // before the next state takes over.
        const bool curveHeader = has (line, "<curve>");
        if (curveHeader || has (line, "<global>") || has (line, "<master>") || has (line, "<group>") || has (line, "<region>")
            || has (line, "<control>"))
            commitCurve();
        if (curveHeader)
            curve.emplace();

        if (has (line, "<global>"))
        {
            // A second <global> starts from the defaults, and clearing underMaster makes later
            // groups inherit from global again.
            global = RegionState();
            underMaster = false;
            target = &global;
        }
        else if (has (line, "<master>"))
        {
            // Between global and group: groups that follow start from it, and so do regions
            // written straight under it.
            commitRegion();
            // master copies global, and group copies master, so a region directly under the master
            // also starts from it.
            master = global;
            group = master;
            // Clearing the region here, and again at <group>, stops the next commitRegion from
            // pushing the same region a second time.
            region = RegionState();
            underMaster = true;
            groupSinceMaster = false;
            target = &master;
        }
        else if (has (line, "<group>"))
        {
            commitRegion();
            // A group under a master inherits from the master; any other group inherits from
            // global.
            group = underMaster ? master : global;
            groupSinceMaster = true;
            region = RegionState();
            target = &group;
        }
        else if (has (line, "<region>"))
        {
            commitRegion();
            // Under a master, a region inherits from the master until the first group appears, and
            // from the current group after that.
            region = (underMaster && ! groupSinceMaster) ? master : group;
            target = &region;
        }

        const auto names = sfzopcodes::namesOn (line);
        // Inside a curve only curve opcodes are read; any other name on the line is listed as
        // ignored and never reaches the region readers.
        if (curve.has_value())
        {
            for (const auto& name : names)
            {
                if (sfzsynthesisopcodes::isCurveOpcode (name))
                    curve->read (name, getTagValue (line, " " + name + "="));
                else
                    reading.ignored.insert (name);
            }
            continue;
        }
        // The renamed copy is built only when the line holds key, which saves three replacements
        // on most lines.
        const auto keyLine = names.contains ("key") ? keyOpcodesRenamed (line) : juce::String();
        // readOpcodes and readFamilies update the current header's state, while
        // readInstrumentOpcodes updates controls shared by the whole instrument.
        readOpcodes (line, keyLine, names, defaultPath, *target);
        readFamilies (line, names, *target);
        readInstrumentOpcodes (line, names, reading.controls);
        // A name is listed as ignored only when isRead rejects it, whatever the readers above did
        // with it.
        for (const auto& name : names)
            if (! sfzopcodes::isRead (name))
                reading.ignored.insert (name);
    }

    // The last region and any open curve have no following header to commit them, so both are
    // committed here.
    commitRegion();
    commitCurve();
    // The curve table and the instrument-wide facts are built only after every line has been read,
    // because they depend on all curves and all regions.
    reading.controls.curves = curveTable (curves);
    noteInstrumentWideFacts (reading.regions, reading.controls);
    return reading;
}

std::map<juce::String, MergedRegion> mergeRegions (const std::vector<RegionState>& regions)
{
    std::map<juce::String, MergedRegion> merged;
    for (const auto& r : regions)
    {
        auto parts = juce::StringArray { r.sample, juce::String (r.pitchKeycenter), juce::String (r.loVel),
                                         juce::String (r.hiVel), juce::String (r.ampegAttack),
                                         juce::String (r.ampegRelease), juce::String (r.tune),
                                         juce::String (r.volume), juce::String (r.pan),
                                         juce::String (r.seqPosition), juce::String (r.swLast) };
        if (const auto wide = wideOpcodesKey (r); wide.isNotEmpty())
            parts.add (wide);
        const auto key = parts.joinIntoString ("|");

        // try_emplace keeps the state of the first region with this key; later regions only add
        // their keys.
        auto& keys = merged.try_emplace (key, MergedRegion { r, {} }).first->second.keys;
        // Notes above 127 can never sound; bounding the bit set keeps a bogus key=999999999 from
        // allocating a huge set.
        const int lo = r.loKey;
        // hi is never below lo and never above 127, so lokey=60 with hikey=50 sets only bit 60.
        const int hi = juce::jmin (juce::jmax (r.hiKey, r.loKey), 127);
        if (lo <= 127)
            keys.setRange (lo, hi - lo + 1, true);
    }
    return merged;
}
} // namespace sfzregions
