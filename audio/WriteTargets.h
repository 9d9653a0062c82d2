// Where the engines may write files: only inside the program's data folder, the user's documents
// and music folders and the temporary folder, judged on the path the file system really reaches
// after "..", symbolic links and devices. Every export, conversion and recording of both engines
// is written exactly at the path judged here, or not at all.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace audio
{
/** What a writer puts in its file; an existing file is replaced only when it already holds the same
    kind (or nothing), so a wrong path never turns someone's document into audio. */
enum class WrittenKind
{
    wav,
    mp3,
    midi
};

/** The program's per-user data folder: "Halvorin" in the user's application-data folder. Not
    created here. */
juce::File programDataFolder();

/** The file an absolute, already cleaned path names, resolved, when it may be written as `kind`;
    nothing for a relative path, a folder, a device or pipe, a link leading out, an unrelated
    existing file or any place outside the allowed folders. */
std::optional<juce::File> writableTarget (const juce::String& cleanedPath, WrittenKind kind);

/** The resolved folder a recording may be written in when the engine would use `cleanedPath`:
    the folder itself when it lies in (or is) one of the allowed folders; nothing otherwise. */
std::optional<juce::File> writableFolder (const juce::String& cleanedPath);
} // namespace audio
