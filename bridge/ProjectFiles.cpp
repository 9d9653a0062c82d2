/*
 * Checks project paths from the page and writes project files, answering each write with an object
 * holding "ok" plus either the written path or the reason it failed.
 */
#include "bridge/ProjectFiles.h"

#include "audio/PagePaths.h"

namespace qorbridge
{
const char* const projectFileExtension = ".halvorin";

namespace
{
// Builds the two-key reply, e.g. reply (true, "path", p) gives {"ok": true, "path": p}.
juce::var reply (bool ok, const juce::String& key, const juce::String& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", ok);
    object->setProperty (key, value);
    return juce::var (object);
}
} // namespace

juce::File projectFileFor (const juce::String& pathFromPage)
{
    const auto path = audio::cleanPagePath (pathFromPage);
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    // withFileExtension replaces any other extension, so "/a/song.txt" becomes "/a/song.halvorin",
    // while "/a/song.halvorin" is kept as it is.
    return file.hasFileExtension (projectFileExtension) ? file : file.withFileExtension (projectFileExtension);
}

juce::var writeProjectFile (const juce::String& pathFromPage, const juce::String& text)
{
    const auto path = audio::cleanPagePath (pathFromPage);
    const juce::File target (juce::File::isAbsolutePath (path) ? path : juce::String());
    // A name that starts with a dot, such as "/a/.halvorin", is refused, as is any name with the
    // wrong extension.
    if (target == juce::File() || ! target.hasFileExtension (projectFileExtension) || target.getFileName().startsWithChar ('.'))
        return reply (false, "error", "not a project file name: " + path);
    if (! target.getParentDirectory().isDirectory())
        return reply (false, "error", "the folder does not exist: " + target.getParentDirectory().getFullPathName());
    if (target.isDirectory())
        return reply (false, "error", "a folder has that name: " + target.getFullPathName());

    // The temporary file sits beside the target. On any early return its destructor deletes the
    // partial file and leaves the target untouched.
    juce::TemporaryFile temporary (target);
    {
        // The stream lives in its own scope, so it is closed before the size is checked and the
        // file moved over the target.
        juce::FileOutputStream out (temporary.getFile());
        const auto utf8 = text.toUTF8();
        // sizeInBytes counts the terminating null, hence the minus one here and in the size check
        // below.
        const auto size = utf8.sizeInBytes() - 1;
        if (! out.openedOk() || ! out.write (utf8.getAddress(), size))
            return reply (false, "error", "could not write " + target.getFullPathName());
        out.flush();
        if (out.getStatus().failed())
            return reply (false, "error", "could not write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());
    }
    if (temporary.getFile().getSize() != (juce::int64) text.toUTF8().sizeInBytes() - 1 || ! temporary.overwriteTargetFileWithTemporary())
        return reply (false, "error", "could not replace " + target.getFullPathName());
    return reply (true, "path", target.getFullPathName());
}
} // namespace qorbridge
