// Nesting is counted in one pass over the UTF-8 bytes, without recursion, so the check itself is
// safe on any input.
#include "audio/JsonGuard.h"

namespace qoraudio
{
namespace
{
// juce::JSON::parse accumulates a number's integer digits in an int64 and its exponent digits in
// an int, both without overflow checks (undefined behaviour on long digit runs).
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 6;

enum class NumberPart { none, integer, fraction, exponent };
} // namespace

bool jsonWithinLimits (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > maxJsonBytes)
        return false;

    const auto* c = text.toRawUTF8();
    int depth = 0, digits = 0;
    bool inString = false;
    auto part = NumberPart::none;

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
            if (part == NumberPart::none)
                part = NumberPart::integer, digits = 0;
            ++digits;
            if ((part == NumberPart::integer && digits > maxIntegerDigits)
                || (part == NumberPart::exponent && digits > maxExponentDigits))
                return false;
            continue;
        }

        if (ch == '.' && part == NumberPart::integer)
            part = NumberPart::fraction;
        else if ((ch == 'e' || ch == 'E') && (part == NumberPart::integer || part == NumberPart::fraction))
            part = NumberPart::exponent, digits = 0;
        else if (! ((ch == '+' || ch == '-') && part == NumberPart::exponent && digits == 0))
            part = NumberPart::none;

        if (ch == '"')
            inString = true;
        else if (ch == '[' || ch == '{')
        {
            if (++depth > maxJsonNesting)
                return false;
        }
        else if (ch == ']' || ch == '}')
            --depth;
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
