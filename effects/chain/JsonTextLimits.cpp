// Scanning JSON text for nesting and number lengths.
#include "effects/chain/JsonTextLimits.h"

namespace effects
{
namespace
{
constexpr int maxIntegerDigits = 18;
constexpr int maxExponentDigits = 6;

enum class NumberPart { none, integer, fraction, exponent };

bool isBlank (char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
bool isDigit (char ch) { return ch >= '0' && ch <= '9'; }

/** Whether the number a string starts with, if any, has an exponent of at most maxExponentDigits
    digits. juce::var compares a string with a number by reading that number into an int exponent
    without overflow checks (an object with a key given twice, once as a string, once as a number). */
bool leadingNumberWithinLimits (const char* c, size_t i, size_t bytes)
{
    while (i < bytes && isBlank (c[i]))
        ++i;
    if (i < bytes && (c[i] == '+' || c[i] == '-'))
        ++i;
    while (i < bytes && (isDigit (c[i]) || c[i] == '.'))
        ++i;
    if (i == bytes || (c[i] != 'e' && c[i] != 'E'))
        return true;
    if (++i < bytes && (c[i] == '+' || c[i] == '-'))
        ++i;
    int digits = 0;
    while (i < bytes && isDigit (c[i]))
        ++i, ++digits;
    return digits <= maxExponentDigits;
}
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

        if (isDigit (ch))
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
            while (next < bytes && isBlank (c[next]))
                ++next;
            if (next == bytes || ! isDigit (c[next]))
                return false;
        }

        if (ch == '.' && part == NumberPart::integer)
            part = NumberPart::fraction;
        else if ((ch == 'e' || ch == 'E') && (part == NumberPart::integer || part == NumberPart::fraction))
            part = NumberPart::exponent, digits = 0;
        else if (! ((ch == '+' || ch == '-') && part == NumberPart::exponent && digits == 0))
            part = NumberPart::none;

        if (ch == '"')
        {
            inString = true;
            if (! leadingNumberWithinLimits (c, i + 1, bytes))
                return false;
        }
        else if ((ch == '[' || ch == '{') && ++depth > maxNesting)
            return false;
        else if (ch == ']' || ch == '}')
            --depth;
    }
    return true;
}
} // namespace effects
