// Scanning JSON text for nesting and number lengths.
#include "effects/chain/JsonTextLimits.h"

namespace effects
{
namespace
{
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 6;

enum class NumberPart { none, integer, fraction, exponent };
} // namespace

bool jsonTextWithinLimits (const juce::String& text, int maxNesting)
{
    // Bytes, not characters: stepping a character pointer over malformed UTF-8 could skip the end.
    const auto* c = text.toRawUTF8();
    const auto bytes = text.getNumBytesAsUTF8();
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

        // juce::JSON reads whatever follows a minus sign (after blanks) as the number's first digit,
        // so "-[" plus 18 digits would pass the count yet overflow; JSON wants a digit there anyway.
        if (ch == '-' && part != NumberPart::exponent)
        {
            auto next = i + 1;
            while (next < bytes && (c[next] == ' ' || (c[next] >= '\t' && c[next] <= '\r')))
                ++next;
            if (next == bytes || c[next] < '0' || c[next] > '9')
                return false;
        }

        if (ch == '.' && part == NumberPart::integer)
            part = NumberPart::fraction;
        else if ((ch == 'e' || ch == 'E') && (part == NumberPart::integer || part == NumberPart::fraction))
            part = NumberPart::exponent, digits = 0;
        else if (! ((ch == '+' || ch == '-') && part == NumberPart::exponent && digits == 0))
            part = NumberPart::none;

        if (ch == '"')
            inString = true;
        else if ((ch == '[' || ch == '{') && ++depth > maxNesting)
            return false;
        else if (ch == ']' || ch == '}')
            --depth;
    }
    return true;
}
} // namespace effects
