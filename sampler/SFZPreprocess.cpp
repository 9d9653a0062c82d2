// Flattening of SFZ text: includes, defines, comments, header-line cleanup, directory markers.
#include "sampler/SFZLoader.h"
#include "sampler/SFZText.h"
#include "sampler/WholeFileReads.h"
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{
/** The longest line, or define value, one instrument may have once its defines are substituted:
    real lines hold a header and its opcodes, a few hundred bytes; defines that contain each other
    would otherwise double with every line, and each line is searched once per opcode name. */
constexpr std::size_t maxLineBytes = 64 * 1024;
/** The most text one instrument flattens to, includes and defines expanded. */
constexpr std::size_t maxFlattenedBytes = (std::size_t) wholefile::maxWholeFileBytes;

struct Flattening
{
    juce::StringArray& lines;
    std::map<juce::String, juce::String>& defines;
    const juce::File mainFile;
    // Files currently being read, so that an instrument including itself (directly or through
    // others) stops descending instead of recursing without end.
    juce::Array<juce::File> openFiles {};
    std::size_t bytesLeft = maxFlattenedBytes;
    bool exhausted = false;
    bool skippedALine = false;

    /** One log line per instrument for each of the two limits. */
    void log (const juce::String& what)
    {
        juce::Logger::writeToLog ("SFZ text of " + mainFile.getFullPathName().quoted() + " " + what);
    }

    void skipLongLine()
    {
        if (! std::exchange (skippedALine, true))
            log ("has lines longer than " + juce::String ((juce::int64) maxLineBytes)
                 + " bytes with its defines; they are skipped");
    }

    /** The text with the defines substituted, or nothing (logged) when it grows past a line's limit. */
    std::optional<juce::String> substituteDefines (juce::String text)
    {
        // Longest names first so that $VEL10 is replaced before $VEL1 could eat its prefix.
        std::vector<std::pair<juce::String, juce::String>> ordered (defines.begin(), defines.end());
        std::stable_sort (ordered.begin(), ordered.end(),
                          [] (const auto& a, const auto& b) { return a.first.length() > b.first.length(); });

        for (const auto& [name, value] : ordered)
        {
            if (name.isEmpty() || ! text.contains (name))
                continue;
            auto replaced = sfztext::replacedWithin (text, name, value, maxLineBytes);
            if (! replaced)
            {
                skipLongLine();
                return std::nullopt;
            }
            text = std::move (*replaced);
        }
        return text;
    }

    void readDefine (const juce::String& line)
    {
        // The name is taken as written, so that a later #define of the same name replaces its value
        // instead of defining the old value as a new name; earlier defines still apply to the value.
        const auto body = line.substring (7).trim();
        const int blank = body.indexOfChar (' ');
        if (blank < 0)
            return;
        const auto name = body.substring (0, blank).trim();
        if (name.isEmpty())
            return;
        if (auto value = substituteDefines (body.substring (blank).trim()))
            defines[name] = std::move (*value);
    }

    /** Adds a line while the instrument's text stays within its limit; past it, the rest of the
        instrument is skipped. */
    void add (const juce::String& line)
    {
        const auto bytes = (std::size_t) line.getNumBytesAsUTF8();
        if (exhausted)
            return;
        if (bytes > maxLineBytes)
        {
            skipLongLine();
            return;
        }
        if (bytes > bytesLeft)
        {
            exhausted = true;
            log ("expands past " + juce::String ((juce::int64) maxFlattenedBytes)
                 + " bytes with its includes and defines; the rest is skipped");
            return;
        }
        bytesLeft -= bytes;
        lines.add (line);
    }
};

juce::File includedFile (const juce::File& includer, const juce::File& mainDirectory, const juce::String& line)
{
    const int first = line.indexOfChar ('"');
    const int last = line.lastIndexOfChar ('"');
    if (first < 0 || last <= first)
        return {};
    const auto relative = line.substring (first + 1, last).replaceCharacter ('\\', '/');
    const auto sibling = includer.getSiblingFile (relative);
    // Many instruments write every include relative to the main file, even in included files.
    if (! sibling.existsAsFile() && mainDirectory.getChildFile (relative).existsAsFile())
        return mainDirectory.getChildFile (relative);
    return sibling;
}

juce::String directoryOf (const juce::File& file)
{
    const auto full = file.getFullPathName();
    return full.substring (0, full.lastIndexOfChar (juce::File::getSeparatorChar()));
}

void flatten (const juce::File& file, const juce::File& mainDirectory, Flattening& flattening)
{
    if (flattening.exhausted || flattening.openFiles.contains (file))
        return;

    const auto read = wholefile::readTextFile (file);
    if (! read)
        return;

    const auto marker = juce::String (SFZLoader::directoryMarker) + directoryOf (file);
    const auto& text = *read;
    flattening.openFiles.add (file);
    flattening.add (marker);

    for (auto line : juce::StringArray::fromLines (text))
    {
        if (flattening.exhausted)
            break;
        line = line.trim();
        if (line.startsWithChar ('[') && line.containsChar (']'))
            line = line.fromFirstOccurrenceOf ("]", false, false).trim();
        if (line.isEmpty() || line.startsWith ("//"))
            continue;

        if (line.startsWithIgnoreCase ("#define"))
        {
            flattening.readDefine (line);
            continue;
        }

        const auto substituted = flattening.substituteDefines (line);
        if (! substituted)
            continue;
        line = *substituted;

        if (line.startsWithIgnoreCase ("#include"))
        {
            const auto child = includedFile (file, mainDirectory, line);
            if (child != juce::File())
            {
                flatten (child, mainDirectory, flattening);
                flattening.add (marker);
            }
        }
        else
        {
            flattening.add (line);
        }
    }

    flattening.openFiles.removeAllInstancesOf (file);
}
} // namespace

void SFZLoader::preprocessSFZ (const juce::File& file, juce::StringArray& lines,
                               std::map<juce::String, juce::String>& defines)
{
    Flattening flattening { lines, defines, file };
    flatten (file, file.getParentDirectory(), flattening);
}
