// Flattening of SFZ text: includes, defines, comments, header-line cleanup, directory markers.
#include "sampler/SFZLoader.h"
#include "sampler/WholeFileReads.h"
#include <algorithm>
#include <vector>

namespace
{
juce::String substituteDefines (juce::String line, const std::map<juce::String, juce::String>& defines)
{
    // Longest names first so that $VEL10 is replaced before $VEL1 could eat its prefix.
    std::vector<std::pair<juce::String, juce::String>> ordered (defines.begin(), defines.end());
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const auto& a, const auto& b) { return a.first.length() > b.first.length(); });

    for (const auto& [name, value] : ordered)
        if (name.isNotEmpty() && line.contains (name))
            line = line.replace (name, value);
    return line;
}

void readDefine (const juce::String& line, std::map<juce::String, juce::String>& defines)
{
    // The name is taken as written, so that a later #define of the same name replaces its value
    // instead of defining the old value as a new name; earlier defines still apply to the value.
    const auto body = line.substring (7).trim();
    const int blank = body.indexOfChar (' ');
    if (blank < 0)
        return;
    const auto name = body.substring (0, blank).trim();
    if (name.isNotEmpty())
        defines[name] = substituteDefines (body.substring (blank).trim(), defines);
}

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

// Files currently being read, so that an instrument including itself (directly or through
// others) stops descending instead of recursing without end.
void preprocessGuarded (const juce::File& file, const juce::File& mainDirectory, juce::StringArray& lines,
                        std::map<juce::String, juce::String>& defines, juce::Array<juce::File>& openFiles)
{
    if (openFiles.contains (file))
        return;

    const auto read = wholefile::readTextFile (file);
    if (! read)
        return;

    const auto marker = juce::String (SFZLoader::directoryMarker) + directoryOf (file);
    const auto& text = *read;
    openFiles.add (file);
    lines.add (marker);

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.startsWithChar ('[') && line.containsChar (']'))
            line = line.fromFirstOccurrenceOf ("]", false, false).trim();
        if (line.isEmpty() || line.startsWith ("//"))
            continue;

        if (line.startsWithIgnoreCase ("#define"))
        {
            readDefine (line, defines);
            continue;
        }

        line = substituteDefines (line, defines);

        if (line.startsWithIgnoreCase ("#include"))
        {
            const auto child = includedFile (file, mainDirectory, line);
            if (child != juce::File())
            {
                preprocessGuarded (child, mainDirectory, lines, defines, openFiles);
                lines.add (marker);
            }
        }
        else
        {
            lines.add (line);
        }
    }

    openFiles.removeAllInstancesOf (file);
}
} // namespace

void SFZLoader::preprocessSFZ (const juce::File& file, juce::StringArray& lines,
                               std::map<juce::String, juce::String>& defines)
{
    juce::Array<juce::File> openFiles;
    preprocessGuarded (file, file.getParentDirectory(), lines, defines, openFiles);
}
