// Path extraction for resource requests. Decoding lets files with spaces or accents be found;
// the ".." check keeps an encoded "%2e%2e/" or "..%2f" from reaching outside the served folder.
#include "bridge/webview/ResourcePath.h"

namespace qorweb
{
namespace
{
int hexValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9') return static_cast<int> (c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int> (c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int> (c - 'A' + 10);
    return -1;
}

std::optional<juce::String> percentDecode (const juce::String& text)
{
    juce::MemoryBlock bytes;

    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        const auto high = c == '%' && i + 2 < text.length() ? hexValue (text[i + 1]) : -1;
        const auto low = high >= 0 ? hexValue (text[i + 2]) : -1;

        if (low >= 0)
        {
            const auto byte = static_cast<char> ((high << 4) | low);

            if (byte == 0)
                return std::nullopt;

            bytes.append (&byte, 1);
            i += 2;
        }
        else
        {
            // Encoded straight into a local buffer: a pointer into a temporary String would
            // dangle by the time it is copied.
            char utf8[8] {};
            juce::CharPointer_UTF8 (utf8).write (c);
            bytes.append (utf8, juce::CharPointer_UTF8::getBytesRequiredFor (c));
        }
    }

    const auto* data = static_cast<const char*> (bytes.getData());

    if (! juce::CharPointer_UTF8::isValidString (data, static_cast<int> (bytes.getSize())))
        return std::nullopt;

    return juce::String::fromUTF8 (data, static_cast<int> (bytes.getSize()));
}

bool climbsUp (const juce::String& path)
{
    return juce::StringArray::fromTokens (path, "/", "").contains ("..");
}
} // namespace

std::optional<juce::String> providerPathForUri (const juce::String& uri)
{
    auto rest = uri.upToFirstOccurrenceOf ("#", false, false);
    const auto schemeEnd = rest.indexOf ("://");

    if (schemeEnd >= 0)
    {
        rest = rest.substring (schemeEnd + 3);
        const auto pathStart = rest.indexOfAnyOf ("/?");
        rest = pathStart >= 0 ? rest.substring (pathStart) : juce::String();
    }

    auto path = rest.upToFirstOccurrenceOf ("?", false, false);
    const auto query = rest.fromFirstOccurrenceOf ("?", true, false);

    if (! path.startsWith ("/"))
        path = "/" + path;

    const auto decoded = percentDecode (path);

    if (! decoded || climbsUp (*decoded))
        return std::nullopt;

    return *decoded + query;
}
} // namespace qorweb
