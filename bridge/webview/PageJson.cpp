// Strict JSON writer for everything sent to the page. juce::JSON writes "undefined" and "\a",
// which JSON.parse rejects; a rejected completion would leave the page's promise waiting forever.
#include "bridge/webview/PageJson.h"

#include <charconv>
#include <cmath>

namespace qorweb
{
namespace
{
void writeQuoted (juce::String::CharPointerType text, juce::MemoryOutputStream& out)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out << '"';

    for (;;)
    {
        // Reads one whole code point, however many bytes it took in the string.
        const auto c = text.getAndAdvance();

        if (c == 0)
            break;

        // Only the quote and the backslash need a backslash before them.
        if (c == '"' || c == '\\')
        {
            out << '\\' << (char) c;
        }
        else if (c >= 32 && c < 127)
        {
            // Printable ASCII goes out unchanged.
            out << (char) c;
        }
        else
        {
            // Characters beyond the BMP go out as a UTF-16 surrogate pair.
            juce::CharPointer_UTF16::CharType units[2] = {};
            juce::CharPointer_UTF16 utf16 (units);
            utf16.write (c);
            const auto count = static_cast<int> (juce::CharPointer_UTF16::getBytesRequiredFor (c) / 2);

            for (int i = 0; i < count; ++i)
            {
                const auto unit = static_cast<unsigned> (units[i]);
                out << "\\u" << hexDigits[(unit >> 12) & 15] << hexDigits[(unit >> 8) & 15]
                    << hexDigits[(unit >> 4) & 15] << hexDigits[unit & 15];
            }
        }
    }

    out << '"';
}

void write (const juce::var& value, juce::MemoryOutputStream& out)
{
    if (value.isString())
    {
        writeQuoted (value.toString().getCharPointer(), out);
    }
    else if (value.isBool())
    {
        out << (static_cast<bool> (value) ? "true" : "false");
    }
    else if (value.isInt() || value.isInt64())
    {
        // Both integer kinds are written as plain 64-bit decimals.
        out << juce::String (static_cast<juce::int64> (value));
    }
    else if (value.isDouble())
    {
        const auto number = static_cast<double> (value);

        if (std::isfinite (number))
        {
            char digits[32];   // shortest text that reads back as the same double
            // For example, 0.1 comes out as "0.1", not as a long rounded expansion; 32 characters
            // hold any double written this way.
            const auto end = std::to_chars (digits, digits + sizeof (digits), number).ptr;
            out.write (digits, static_cast<size_t> (end - digits));
        }
        else
        {
            // JSON has no NaN or infinity, so those become null.
            out << "null";
        }
    }
    else if (const auto* array = value.getArray())
    {
        out << '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ',';

            write (array->getReference (i), out);
        }

        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out << '{';
        bool first = true;

        // Properties are written in the order the object stores them.
        for (const auto& property : object->getProperties())
        {
            if (! first)
                out << ',';

            first = false;
            // Property names go through the same escaping as string values.
            writeQuoted (property.name.toString().getCharPointer(), out);
            out << ':';
            write (property.value, out);
        }

        out << '}';
    }
    else
    {
        // Anything without a JSON form (void, undefined, methods, binary data, objects that are
        // not DynamicObject) becomes null, so JSON.parse still accepts the whole text.
        out << "null";
    }
}
} // namespace

juce::String toPageJson (const juce::var& value)
{
    juce::MemoryOutputStream out;
    write (value, out);
    return out.toString();
}
} // namespace qorweb
