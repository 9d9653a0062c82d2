// Chain description parsing.
#include "effects/chain/ChainDescription.h"

namespace effects
{
namespace
{
// A chain nests three levels (list, effect, params); juce::JSON::parse recurses once per level and
// would overflow the stack on a text of thousands of brackets, so such text is refused unparsed.
constexpr int maxChainNesting = 16;

bool nestingWithinLimit (const juce::String& json)
{
    int depth = 0;
    bool inString = false;

    for (auto c = json.getCharPointer(); ! c.isEmpty(); ++c)
    {
        const auto ch = *c;
        if (inString)
        {
            if (ch == '\\' && ! (c + 1).isEmpty())
                ++c;
            else if (ch == '"')
                inString = false;
        }
        else if (ch == '"')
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
    if (! nestingWithinLimit (json))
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
