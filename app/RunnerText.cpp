/*
 * Turns raw input bytes into text and builds the runner's output lines. decodeUtf8Lossy walks the
 * bytes with decodeOne, copying each accepted sequence and putting U+FFFD where one fails.
 * errorLine escapes its text by hand; eventLine leaves encoding to juce::JSON.
 */
#include "app/RunnerText.h"

namespace runnertext
{
namespace
{
bool isContinuation (unsigned char byte) { return (byte & 0xc0) == 0x80; }

/** The code point of a well-formed sequence at `bytes[start]` and its length, or length 0. */
std::pair<juce::juce_wchar, size_t> decodeOne (const std::string& bytes, size_t start)
{
    const auto lead = static_cast<unsigned char> (bytes[start]);
    if (lead < 0x80)
        return { lead, 1 };

    size_t length = 0;
    juce::juce_wchar value = 0, minimum = 0;
    // The lead byte's high bits set the length and the smallest value that length may encode; a
    // continuation byte or 0xF8 and above as lead yields length 0. For example, 0xC3 gives length
    // 2 and keeps its low five bits, 0x03.
    if ((lead & 0xe0) == 0xc0)      { length = 2; value = lead & 0x1f; minimum = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; value = lead & 0x0f; minimum = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
    else return { 0, 0 };

    // A sequence cut off by the end of the line is rejected.
    if (start + length > bytes.size())
        return { 0, 0 };

    for (size_t i = 1; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char> (bytes[start + i]);
        if (! isContinuation (byte))
            return { 0, 0 };
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (byte & 0x3f);
    }

    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not characters.
    if (value < minimum || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
        return { 0, 0 };
    return { value, length };
}
} // namespace

juce::String decodeUtf8Lossy (const std::string& bytes)
{
    static constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD
    std::string clean;
    clean.reserve (bytes.size());

    for (size_t i = 0; i < bytes.size();)
    {
        const auto [character, length] = decodeOne (bytes, i);
        // A NUL byte decodes with length 1 but is still replaced, so the result holds no zero
        // character.
        if (length > 0 && character != 0)
            clean.append (bytes, i, length);
        else
            clean.append (replacement);
        // A failure advances a single byte, so only the bad lead is lost: E2 41 becomes U+FFFD
        // then "A".
        i += juce::jmax<size_t> (1, length);
    }
    return juce::String::fromUTF8 (clean.data(), static_cast<int> (clean.size()));
}

juce::String errorLine (const juce::String& message)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    juce::MemoryOutputStream out;
    out << "{\"error\":\"";

    for (auto c = message.getCharPointer(); ! c.isEmpty(); ++c)
    {
        const auto ch = *c;
        if (ch == '"' || ch == '\\')
            out << '\\' << static_cast<char> (ch);
        else if (ch < 0x20 || ch == 0x7f)
            out << "\\u00" << hexDigits[(ch >> 4) & 15] << hexDigits[ch & 15];
        else
            out << juce::String::charToString (ch);
    }

    out << "\"}";
    return out.toString();
}
juce::String eventLine (const juce::String& event, const juce::var& payload)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("event", event);
    line->setProperty ("payload", payload);
    return juce::JSON::toString (juce::var (line), true);
}
} // namespace runnertext
