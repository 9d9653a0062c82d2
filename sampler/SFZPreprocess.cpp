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
/** The most text one instrument flattens to, includes and defines expanded: far above any real
    instrument, yet a few lines of defines that contain each other would otherwise double without
    end. */
constexpr std::size_t maxFlattenedBytes = 4 * wholefile::maxWholeFileBytes;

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

    /** Takes bytes from what is left; the first time they are not there, logs why the rest of
        the instrument is skipped. */
    bool take (std::size_t bytes)
    {
        if (! exhausted && bytes <= bytesLeft)
        {
            bytesLeft -= bytes;
            return true;
        }
        if (! exhausted)
            juce::Logger::writeToLog ("SFZ text of " + mainFile.getFullPathName().quoted() + " expands past "
                                      + juce::String ((juce::int64) maxFlattenedBytes)
                                      + " bytes with its includes and defines; the rest is skipped");
        exhausted = true;
        return false;
    }

    /** The text with the defines substituted, or nothing once it would not fit what is left. */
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
            auto replaced = sfztext::replacedWithin (text, name, value, bytesLeft);
            if (! replaced)
            {
                take (bytesLeft + 1);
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

    void add (const juce::String& line)
    {
        if (take ((std::size_t) line.getNumBytesAsUTF8()))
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
            break;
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
