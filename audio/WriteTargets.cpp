// The folders the engines may write into and the judgement of one output path.
#include "audio/WriteTargets.h"

#include "audio/ResolvedPaths.h"

#include <cstring>
#include <filesystem>

namespace audio
{
namespace
{
juce::Array<juce::File> allowedFolders()
{
    return { programDataFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::userMusicDirectory),
             juce::File::getSpecialLocation (juce::File::tempDirectory) };
}

/** The file system reads "/.." as "/", but juce::File drops the root when ".." climbs past it and
    takes the rest from the working folder; normalised first, the path means what the file system
    means by it. */
std::optional<juce::String> resolvedAbsolute (const juce::String& cleanedPath)
{
    if (! juce::File::isAbsolutePath (cleanedPath))
        return std::nullopt;
    const juce::String normal (std::filesystem::path (cleanedPath.toStdString()).lexically_normal().string());
    return resolvedPath (juce::File (normal));
}

bool liesInAllowedFolder (const juce::String& resolved, bool folderItselfCounts)
{
    for (const auto& folder : allowedFolders())
    {
        const auto base = resolvedPath (folder);
        // The root folder can never be a base: confining to "/" would confine nothing.
        if (! base || *base == "/")
            continue;
        if (resolved.startsWith (*base + "/") || (folderItselfCounts && resolved == *base))
            return true;
    }
    return false;
}

bool startsWith (const juce::MemoryBlock& head, const char* signature)
{
    const auto length = std::strlen (signature);
    return head.getSize() >= length && std::memcmp (head.getData(), signature, length) == 0;
}

bool holdsKind (const juce::File& file, WrittenKind kind)
{
    juce::MemoryBlock head;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    in.readIntoMemoryBlock (head, 12);
    if (head.isEmpty())
        return true; // an empty file holds nothing to lose
    const auto* bytes = static_cast<const unsigned char*> (head.getData());
    switch (kind)
    {
        case WrittenKind::wav:
            return (startsWith (head, "RIFF") && head.getSize() >= 12 && std::memcmp (bytes + 8, "WAVE", 4) == 0)
                || startsWith (head, "RF64");
        case WrittenKind::mp3:
            return startsWith (head, "ID3") || (head.getSize() >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0);
        case WrittenKind::midi:
            return startsWith (head, "MThd");
    }
    return false;
}
} // namespace

juce::File programDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvorin");
}

std::optional<juce::File> writableTarget (const juce::String& cleanedPath, WrittenKind kind)
{
    const auto resolved = resolvedAbsolute (cleanedPath);
    if (! resolved || ! liesInAllowedFolder (*resolved, false))
        return std::nullopt;

    // The file itself must be new, or a plain file already of the kind written: a folder, a
    // device or a pipe is never replaced, nor is a document that only shares the name.
    const juce::File target (*resolved);
    std::error_code error;
    const auto status = std::filesystem::status (resolved->toStdString(), error);
    if (std::filesystem::exists (status) && (! std::filesystem::is_regular_file (status) || ! holdsKind (target, kind)))
        return std::nullopt;
    return target;
}

std::optional<juce::File> writableFolder (const juce::String& cleanedPath)
{
    const auto resolved = resolvedAbsolute (cleanedPath);
    if (! resolved || ! liesInAllowedFolder (*resolved, true))
        return std::nullopt;
    return juce::File (*resolved);
}
} // namespace audio
