// Nesting is counted in one pass over the UTF-8 bytes, without recursion, so the check itself is
// safe on any input.
#include "audio/JsonGuard.h"

namespace qoraudio
{
bool jsonWithinLimits (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > maxJsonBytes)
        return false;

    const auto* c = text.toRawUTF8();
    int depth = 0;
    bool inString = false;

    for (size_t i = 0; i < bytes; ++i)
    {
        if (inString)
        {
            if (c[i] == '\\')
                ++i;
            else if (c[i] == '"')
                inString = false;
        }
        else if (c[i] == '"')
        {
            inString = true;
        }
        else if (c[i] == '[' || c[i] == '{')
        {
            if (++depth > maxJsonNesting)
                return false;
        }
        else if (c[i] == ']' || c[i] == '}')
        {
            --depth;
        }
    }
    return true;
}

juce::Result parseJsonWithinLimits (const juce::String& text, juce::var& result)
{
    if (! jsonWithinLimits (text))
    {
        result = juce::var();
        return juce::Result::fail ("JSON nested too deeply or too long");
    }
    return juce::JSON::parse (text, result);
}

juce::var parseJsonWithinLimits (const juce::String& text)
{
    juce::var result;
    return parseJsonWithinLimits (text, result).wasOk() ? result : juce::var();
}
} // namespace qoraudio
