// Chain description parsing.
#include "effects/chain/ChainDescription.h"

namespace effects
{
namespace
{
// A chain nests three levels (list, effect, params); juce::JSON::parse recurses once per level and
// would overflow the stack on a text of thousands of brackets. It also reads a number's integer
// digits into an int64 and its exponent into an int without overflow checks. Such text is refused
// unparsed.
constexpr int maxChainNesting = 16;
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 6;

bool withinParserLimits (const juce::String& json)
{
    enum class Part { none, integer, fraction, exponent };
    auto part = Part::none;
    int depth = 0, digits = 0;
    bool inString = false;

    // Bytes, not characters: stepping a character pointer over malformed UTF-8 could skip the end.
    const auto* c = json.toRawUTF8();
    const auto bytes = json.getNumBytesAsUTF8();

    for (size_t i = 0; i < bytes; ++i)
    {
        const auto ch = c[i];
        if (inString)
        {
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                inString = false;
            continue;
        }

        if (ch >= '0' && ch <= '9')
        {
            if (part == Part::none)
                part = Part::integer, digits = 0;
            ++digits;
            if ((part == Part::integer && digits > maxIntegerDigits) || (part == Part::exponent && digits > maxExponentDigits))
                return false;
            continue;
        }

        if (ch == '.' && part == Part::integer)
            part = Part::fraction;
        else if ((ch == 'e' || ch == 'E') && (part == Part::integer || part == Part::fraction))
            part = Part::exponent, digits = 0;
        else if (! ((ch == '+' || ch == '-') && part == Part::exponent && digits == 0))
            part = Part::none;

        if (ch == '"')
            inString = true;
        else if ((ch == '[' || ch == '{') && ++depth > maxChainNesting)
            return false;
        else if (ch == ']' || ch == '}')
            --depth;
    }
    return true;
}
} // namespace

float parameterValue (const juce::var& value)
{
    if (value.isString())
        return value.toString().getFloatValue();
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return (float) static_cast<double> (value);
    return 0.0f;
}

BuiltChain buildChainFromJson (const juce::String& json, EffectFactory factory, const juce::dsp::ProcessSpec& spec)
{
    BuiltChain built;
    if (! withinParserLimits (json))
        return built;

    const auto parsed = juce::JSON::parse (json);
    const auto* elements = parsed.getArray();
    if (elements == nullptr)
        return built;

    built.valid = true;
    for (const auto& element : *elements)
    {
        auto effect = factory (element.getProperty ("type", juce::String()).toString());
        if (effect == nullptr)
            continue;

        if (spec.sampleRate > 0.0)
            effect->prepare (spec);

        effect->enabled.store ((bool) element.getProperty ("enabled", true));

        const auto paramsVar = element.getProperty ("params", {});
        if (auto* params = paramsVar.getDynamicObject())
            for (const auto& member : params->getProperties())
                effect->setParameter (member.name.toString(), parameterValue (member.value));

        built.effects.push_back (std::move (effect));
    }
    return built;
}
} // namespace effects
