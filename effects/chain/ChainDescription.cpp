// Chain descriptions: parsing the page's text, describing a running chain and building a copy.
#include "effects/chain/ChainDescription.h"

#include "effects/chain/EffectFactory.h"
#include "effects/chain/JsonTextLimits.h"

namespace effects
{
namespace
{
// A chain nests three levels (list, effect, params); deeper text, and numbers JUCE's parser would
// overflow on, are refused unparsed.
constexpr int maxChainNesting = 16;

// The byte scan runs before any parse, so text that nests too deeply or has overlong numbers never
// reaches juce::JSON::parse.
bool withinParserLimits (const juce::String& json) { return jsonTextWithinLimits (json, maxChainNesting); }
} // namespace

float parameterValue (const juce::var& value)
{
    // Text goes through getFloatValue, so "0.5" gives 0.5 and non-numeric text gives 0. Booleans
    // convert to 1 or 0, and arrays, objects and void fall through to 0.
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

    // This is set before the loop, so any array is valid, even an empty one or one whose types are
    // all unknown. Such an array yields a possibly empty chain that the caller may swap in.
    built.valid = true;
    for (const auto& element : *elements)
    {
        // An element that is not an object yields the default empty type, which the factory
        // rejects, so that element is skipped.
        auto effect = factory (element.getProperty ("type", juce::String()).toString());
        if (effect == nullptr)
            continue;

        // Each effect is prepared before any parameter is applied, so handlers that retune filters
        // already see the device rate. With no device yet (rate 0), the effects stay unprepared.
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

ChainDescription describeChain (const EffectChain& chain)
{
    ChainDescription description;
    description.reserve (chain.size());
    for (const auto& effect : chain)
    {
        // Effects that catalogTypeOf does not recognise could not be rebuilt by a factory, so they
        // are dropped from the description.
        const auto type = catalogTypeOf (*effect);
        if (type.isEmpty())
            continue;
        description.push_back ({ type, effect->enabled.load(), effect->getSettings() });
    }
    return description;
}

EffectChain buildChain (const ChainDescription& description, EffectFactory factory, const juce::dsp::ProcessSpec& spec)
{
    EffectChain chain;
    chain.reserve (description.size());
    for (const auto& element : description)
    {
        auto effect = factory (element.type);
        if (effect == nullptr)
            continue;
        if (spec.sampleRate > 0.0)
            effect->prepare (spec);
        for (const auto& [name, value] : element.parameters)
            effect->setParameter (name, value);
        effect->enabled.store (element.enabled);
        chain.push_back (std::move (effect));
    }
    return chain;
}
} // namespace effects
