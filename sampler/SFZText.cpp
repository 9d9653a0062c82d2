// Opcode value reader, note-name reader and number readers for SFZ lines.
#include "sampler/SFZText.h"
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

// Returns the text after the first occurrence of tag, with blanks and tabs skipped. A quoted value
// runs to the closing quote, or to the end of the line when none follows. An unquoted value runs
// to the next blank or tab. Both are trimmed, so tag "sample=" in sample=" a b " gives "a b".
juce::String getTagValue (const juce::String& line, const juce::String& tag)
{
    // A byte search over the UTF-8 text finds the same first occurrence as a search by
    // characters, many times faster: instruments are read tag by tag, line by line.
    const char* text = line.toRawUTF8();
    const char* tagAt = std::strstr (text, tag.toRawUTF8());
    if (tagAt == nullptr)
        return {};

    // The tag's length is counted in bytes because tagAt is a byte address into the UTF-8 text.
    auto p = juce::CharPointer_UTF8 (tagAt + tag.getNumBytesAsUTF8());
    while (*p == ' ' || *p == '\t')
        ++p;

    if (p.isEmpty())
        return {};

    if (*p == '"')
    {
        ++p;
        auto end = p;
        while (! end.isEmpty() && *end != '"')
            ++end;
        return juce::String (p, end).trim();
    }

    auto end = p;
    while (! end.isEmpty() && *end != ' ' && *end != '\t')
        ++end;
    return juce::String (p, end).trim();
}

namespace
{
bool isBlank (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t'; }

// The comparison is case-sensitive, so only the listed spellings match: "x.Wav" or "x.OGG" does
// not end a path.
bool endsWithKnownExtension (const juce::String& word)
{
    for (auto* ext : { ".ogg", ".m4a", ".M4A", ".wav", ".WAV", ".flac" })
        if (word.endsWith (ext))
            return true;
    return false;
}

// True for a header ("<region>"), a comment ("//...") or a word whose text before its first '=' is
// a non-empty run of letters, digits and underscores. "lokey=60" counts; "=60" and "a-b=1" do not.
bool startsAnotherToken (const juce::String& word)
{
    if (word.startsWithChar ('<') || word.startsWith ("//"))
        return true;
    const int equals = word.indexOfChar ('=');
    if (equals <= 0)
        return false;
    for (int i = 0; i < equals; ++i)
        if (! (juce::CharacterFunctions::isLetterOrDigit (word[i]) || word[i] == '_'))
            return false;
    return true;
}
} // namespace

// Works on character indices, and uses the first occurrence of tag, as getTagValue does.
juce::String getPathValue (const juce::String& line, const juce::String& tag)
{
    const int tagAt = line.indexOf (tag);
    if (tagAt < 0)
        return {};

    int p = tagAt + tag.length();
    const int length = line.length();
    while (p < length && isBlank (line[p]))
        ++p;
    // When nothing follows the tag, or the path is quoted, getTagValue handles it and gives "" or
    // the quoted text.
    if (p >= length || line[p] == '"')
        return getTagValue (line, tag);

    int end = p;
    // Grows the value one blank-separated word at a time. In "sample=my file.wav lokey=60" the
    // value is "my", then "my file.wav", which ends in a known extension and stops. In "sample=a b
    // lokey=1" it stops at "a b", before "lokey=1".
    for (;;)
    {
        int wordEnd = end;
        while (wordEnd < length && ! isBlank (line[wordEnd]))
            ++wordEnd;
        end = wordEnd;
        if (endsWithKnownExtension (line.substring (p, end)))
            break;

        int next = end;
        while (next < length && isBlank (line[next]))
            ++next;
        if (next >= length)
            break;
        int nextEnd = next;
        while (nextEnd < length && ! isBlank (line[nextEnd]))
            ++nextEnd;
        if (startsAnotherToken (line.substring (next, nextEnd)))
            break;
        // end moves to the next word's start; the next pass extends it over that word, keeping the
        // blanks between.
        end = next;
    }
    return line.substring (p, end).trim();
}

namespace
{
// Keys are lower case because the token is lowered before the lookup. Each sharp and its flat
// spelling share a pitch class.
const std::map<juce::String, int>& noteNameTable()
{
    // Kept for the life of the process: built once on first use.
    static const std::map<juce::String, int> table {
        { "c", 0 },  { "c#", 1 }, { "db", 1 }, { "d", 2 },   { "d#", 3 }, { "eb", 3 },
        { "e", 4 },  { "f", 5 },  { "f#", 6 }, { "gb", 6 },  { "g", 7 },  { "g#", 8 },
        { "ab", 8 }, { "a", 9 },  { "a#", 10 }, { "bb", 10 }, { "b", 11 }
    };
    return table;
}
} // namespace

int getMidiNoteFromToken (const juce::String& token)
{
    const auto t = token.trim().toLowerCase();
    if (t.isEmpty())
        return -1;

    // An all-digit token is the note number itself, so "60" gives 60.
    if (t.containsOnly ("0123456789"))
        return sfznumbers::readInteger (t);

    // The octave starts at the first digit or minus sign. Position 0 means there is no note name
    // ("-1") and -1 means there is no octave ("c#"); both are refused.
    const int octaveAt = t.indexOfAnyOf ("0123456789-");
    if (octaveAt <= 0)
        return -1;

    const auto& table = noteNameTable();
    const auto found = table.find (t.substring (0, octaveAt));
    if (found == table.end())
        return -1;

    // Octave -1 maps to note 0. "c4" gives 0 + 4*12 + 12 = 60, "g9" gives 127, and "c4x" reads
    // octave 4. The product is formed in long long, so a huge octave is clamped instead of
    // overflowing.
    const long long note = found->second + (long long) sfznumbers::readInteger (t.substring (octaveAt)) * 12 + 12;
    return (int) juce::jlimit (0LL, 127LL, note);
}

namespace sfznumbers
{
int readInteger (const juce::String& text)
{
    // strtoll stops where atoi would; clamp instead of overflowing on absurdly long digit runs.
    const auto utf8 = text.toStdString();
    const long long value = std::strtoll (utf8.c_str(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

double readDecimal (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const char* start = utf8.c_str();
    char* end = nullptr;
    const double value = std::strtod (start, &end);
    // strtod also accepts hex, "inf" and "nan"; only a plain decimal number counts here.
    if (end == start || ! std::isfinite (value))
        return 0.0;
    // "0x10", which strtod reads as 16, is refused by its prefix after any leading blanks and
    // sign.
    const auto leading = juce::String (utf8).trimStart();
    if (leading.startsWithIgnoreCase ("0x") || leading.startsWithIgnoreCase ("-0x") || leading.startsWithIgnoreCase ("+0x"))
        return 0.0;
    return value;
}
} // namespace sfznumbers

namespace sfztext
{
std::optional<juce::String> replacedWithin (const juce::String& text, const juce::String& target,
                                            const juce::String& replacement, std::size_t maxBytes)
{
    const std::string_view source (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const std::string_view from (target.toRawUTF8(), target.getNumBytesAsUTF8());
    const std::string_view to (replacement.toRawUTF8(), replacement.getNumBytesAsUTF8());
    // An empty target counts as no occurrence, so the text comes back unchanged when it fits
    // maxBytes.
    auto hit = from.empty() ? std::string_view::npos : source.find (from);
    if (hit == std::string_view::npos)
        return source.size() <= maxBytes ? std::optional<juce::String> (text) : std::nullopt;

    std::string out;
    std::size_t copied = 0;
    // Each search resumes after the last replaced occurrence, so inserted text is never searched
    // again and overlaps are not counted: "aaa" with "aa" replaced by "b" gives "ba".
    for (; hit != std::string_view::npos; hit = source.find (from, copied))
    {
        out.append (source.substr (copied, hit - copied)).append (to);
        copied = hit + from.size();
        // Checked after every occurrence, so an oversized result is abandoned before it is built
        // whole.
        if (out.size() > maxBytes)
            return std::nullopt;
    }
    out.append (source.substr (copied));
    if (out.size() > maxBytes)
        return std::nullopt;
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace sfztext
