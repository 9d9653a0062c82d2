// The guard in front of juce::JSON::parse for every JSON text from outside.
#include "audio/JsonGuard.h"

#include "effects/chain/JsonTextLimits.h"

namespace qoraudio
{
bool jsonWithinLimits (const juce::String& text)
{
    // Byte length is tested first, so the nesting and digit scan only runs over text of bounded
    // size; both checks must pass.
    return text.getNumBytesAsUTF8() <= maxJsonBytes && effects::jsonTextWithinLimits (text, maxJsonNesting);
}

juce::Result parseJsonWithinLimits (const juce::String& text, juce::var& result)
{
    if (! jsonWithinLimits (text))
    {
        // Cleared so a reused var holds no stale value after a refusal.
        result = juce::var();
        return juce::Result::fail ("JSON nested too deeply or too long");
    }
    return juce::JSON::parse (text, result);
}

juce::var parseJsonWithinLimits (const juce::String& text)
{
    juce::var result;
    // Limit failures and parse errors both give a void var.
    return parseJsonWithinLimits (text, result).wasOk() ? result : juce::var();
}
} // namespace qoraudio
