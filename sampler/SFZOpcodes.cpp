// Opcode names on a line, the set the loader reads, numbered families and the ignored summary.
#include "sampler/SFZOpcodes.h"
#include "sampler/SFZSynthesisOpcodes.h"

namespace sfzopcodes
{
namespace
{
// A name is a run of letters, digits and underscores; namesOn walks backwards over these
// characters from each '=' to find where the name begins.
bool isNameChar (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
}

// The set is built once, on the first call, and every later lookup shares it. A name added here
// counts as fixed in isFixedName and as read in isRead, so it no longer appears in the ignored
// summary.
const std::set<juce::String>& fixedNames()
{
    static const std::set<juce::String> names {
        "sample", "key", "lokey", "hikey", "pitch_keycenter", "transpose", "volume", "pan", "amp_veltrack",
        "lovel", "hivel", "lorand", "hirand", "seq_position", "seq_length", "ampeg_attack", "ampeg_hold",
        "ampeg_decay", "ampeg_sustain", "ampeg_release", "tune", "sw_last", "group", "off_by",
        "pitchlfo_freq", "pitchlfo_depth", "loop_mode", "loop_start", "loop_end", "cutoff", "default_path",
        "trigger", "rt_decay", "sw_lokey", "sw_hikey", "sw_default", "sw_down", "sw_up", "loprog", "hiprog",
        "offset", "end", "count", "amplitude", "note_offset", "octave_offset"
    };
    return names;
}

// Pairs a base opcode name with the target that its controller variants move.
struct Spelling
{
    const char* base;
    ControllerTarget target;
};

// modulationOf tries each base with each of its three joints, so ampeg_decay_oncc64,
// ampeg_decay_cc64 and ampeg_decaycc64 all give the decay target with controller 64.
constexpr Spelling modulationBases[] = {
    { "ampeg_attack", ControllerTarget::attack },   { "ampeg_hold", ControllerTarget::hold },
    { "ampeg_decay", ControllerTarget::decay },     { "ampeg_sustain", ControllerTarget::sustain },
    { "ampeg_release", ControllerTarget::release }, { "amplitude", ControllerTarget::amplitude },
    { "volume", ControllerTarget::volume },
};
} // namespace

// For "<region> sample=a.wav lokey=60" it returns [sample, lokey]. For "a=b=c" only "a" is
// returned: from the second '=' the walk back stops at 'b', whose preceding character is '=' and
// not a blank, tab or '>'.
juce::StringArray namesOn (const juce::String& line)
{
    juce::StringArray names;
    // Characters by index from a UTF-32 copy: indexing the UTF-8 text walks it from its start.
    const auto text = line.toUTF32();
    const int length = (int) text.length();
    for (int i = 0; i < length; ++i)
    {
        if (text[i] != '=')
            continue;
        int start = i;
        while (start > 0 && isNameChar (text[start - 1]))
            --start;
        // A name starts the line or follows a blank, a tab or a header's closing bracket.
        const bool delimited = start == 0 || text[start - 1] == ' ' || text[start - 1] == '\t' || text[start - 1] == '>';
        // start < i drops a bare '=' that has no name before it, as in " =5".
        if (start < i && delimited)
            names.add (juce::String (text + start, text + i));
    }
    return names;
}

// With prefix "locc" and no suffix, "locc64" gives 64, and so does "locc064". "locc", "locc128",
// "locc1000" and "locc-1" all give -1.
int controllerOf (const juce::String& name, juce::StringRef prefix, juce::StringRef suffix)
{
    // The length test demands at least one character between prefix and suffix, so the digit
    // string is never empty.
    if (! name.startsWith (prefix) || ! name.endsWith (suffix) || name.length() <= prefix.length() + suffix.length())
        return -1;
    const auto digits = name.substring (prefix.length(), name.length() - suffix.length());
    // At most three digits keeps getIntValue far from overflow, and the 127 bound below then
    // rejects 128..999.
    if (digits.length() > 3 || ! digits.containsOnly ("0123456789"))
        return -1;
    const int n = digits.getIntValue();
    return n <= 127 ? n : -1;
}

// The amount is left at 0 here; readFamilies fills it from the opcode's value.
std::optional<ControllerModulation> modulationOf (const juce::String& name)
{
    for (const auto& spelling : modulationBases)
    {
        // Most names are not modulations: rule them out before building each spelling.
        if (! name.startsWith (spelling.base))
            continue;
        // Each joint makes a full prefix with the base, so at most one spelling can match a given
        // name. A name that starts with a base but matches no joint, such as ampeg_decay itself,
        // falls through to the next base.
        for (const auto* joint : { "_oncc", "_cc", "cc" })
            if (const int cc = controllerOf (name, juce::String (spelling.base) + joint); cc >= 0)
                return ControllerModulation { spelling.target, cc, 0.0f };
    }
    return std::nullopt;
}

bool isFixedName (const juce::String& name)
{
    return fixedNames().count (name) > 0;
}

// The fixed set is checked first, then the four numbered prefixes, then the modulation spellings,
// and last the synthesis and curve opcodes.
bool isRead (const juce::String& name)
{
    if (isFixedName (name))
        return true;
    for (const auto* family : { "locc", "hicc", "set_cc", "label_cc" })
        if (controllerOf (name, family) >= 0)
            return true;
    return modulationOf (name).has_value() || sfzsynthesisopcodes::isSynthesisOpcode (name)
           || sfzsynthesisopcodes::isCurveOpcode (name);
}

// With 15 names the text reads "15 opcodes ignorados: ", followed by the first 12 names in the
// set's sorted order and then "…". With 12 names or fewer, every name is listed and no ellipsis is
// added.
juce::String ignoredSummary (const std::set<juce::String>& names)
{
    // Gives an empty string rather than a "0 opcodes" line.
    if (names.empty())
        return {};
    // Long lists are cut: the line is for reading at a glance.
    constexpr int shown = 12;
    juce::StringArray list;
    for (const auto& n : names)
    {
        if (list.size() == shown)
        {
            list.add (juce::String::fromUTF8 ("…"));
            break;
        }
        list.add (n);
    }
    // The count covers every name given, not just the ones listed.
    return juce::String ((int) names.size()) + " opcodes ignorados: " + list.joinIntoString (", ");
}
} // namespace sfzopcodes
