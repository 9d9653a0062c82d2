// Number and string formatting of the timeline's JSON reports.
#include "daw/DawJsonText.h"

#include <cmath>

namespace dawjson
{
juce::String fixed (double value, int decimals)
{
    return juce::String (std::isfinite (value) ? value : 0.0, decimals);
}

juce::String general (double value)
{
    return juce::String (std::isfinite (value) ? value : 0.0, 0);
}

juce::String quoted (const juce::String& text)
{
    juce::String out;
    // The reservation covers the two quotes and a few escapes; longer escaped text still grows the
    // string.
    out.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    out << '"';
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"':  out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out += c;
        }
    }
    out << '"';
    return out;
}
} // namespace dawjson
