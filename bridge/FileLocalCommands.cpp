#include "bridge/FileLocalCommands.h"

#include "bridge/ArgCoercion.h"
#include "bridge/FileReply.h"
#include "bridge/FileUri.h"
#include "sampler/WholeFileReads.h"

#include <sys/stat.h>

namespace qorfs
{
namespace
{
using qorbridge::argBool;
using qorbridge::argStr;

juce::File fileArgument (const Arguments& args, int index)
{
    return fromUri (argStr (args, index));
}

bool isBase64 (const juce::String& encoding)
{
    return encoding.equalsIgnoreCase ("base64");
}

// The page writes text with "\n" line ends and expects the CR LF files its module produced.
juce::MemoryBlock textAsCrLfUtf8 (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeText (text, false, false, "\r\n");
    return out.getMemoryBlock();
}

// JUCE reads modification times in whole seconds here; the page's module gave milliseconds.
double modificationSeconds (const juce::File& file)
{
    struct stat info;
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return (double) file.getLastModificationTime().toMilliseconds() / 1000.0;
    const auto milliseconds = (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
    return (double) milliseconds / 1000.0;
}

// A linked folder inside the copied tree is copied as the link itself: following it could copy
// the tree into itself again through a link to an ancestor. Children that are neither folders nor
// regular files (pipes, devices, links to them, dangling links) are left out: reading a pipe
// waits for a writer that never comes, and a device such as /dev/zero never ends.
bool copyFolder (const juce::File& source, const juce::File& destination)
{
    if (! destination.createDirectory().wasOk())
        return false;
    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto child = entry.getFile();
        const bool isFolder = child.isDirectory();
        if (! isFolder && ! wholefile::isRegularFile (child))
            continue;
        const auto copy = destination.getChildFile (child.getFileName());
        const bool copied = child.isSymbolicLink() && isFolder
                                ? juce::File::createSymbolicLink (copy, child.getNativeLinkedTarget(), true)
                                : isFolder ? copyFolder (child, copy) : child.copyFileTo (copy);
        if (! copied)
            return false;
    }
    return true;
}

bool copyFileReplacing (const juce::File& source, const juce::File& destination)
{
    juce::TemporaryFile temporary (destination);
    return source.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}

// Through a temporary sibling renamed over the target, so a failed write leaves the old file whole.
bool replaceFileContents (const juce::File& target, const void* bytes, size_t size)
{
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (bytes, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

juce::var baseFolderUris (const Arguments&, const FileScope& scope)
{
    auto* dirs = new juce::DynamicObject();
    dirs->setProperty ("documentDirectory", toUri (scope.documents()) + "/");
    dirs->setProperty ("cacheDirectory", toUri (scope.cache()) + "/");
    dirs->setProperty ("bundleDirectory", toUri (scope.bundle()) + "/");
    return juce::var (dirs);
}

juce::var fileInfo (const Arguments& args, const FileScope&)
{
    const auto file = fileArgument (args, 0);
    const bool exists = file.exists();
    auto* info = new juce::DynamicObject();
    info->setProperty ("exists", exists);
    info->setProperty ("uri", toUri (file));
    info->setProperty ("isDirectory", file.isDirectory());
    if (exists)
    {
        info->setProperty ("size", (double) file.getSize());
        info->setProperty ("modificationTime", modificationSeconds (file));
    }
    return juce::var (info);
}

juce::var listFolder (const Arguments& args, const FileScope&)
{
    const auto folder = fileArgument (args, 0);
    juce::Array<juce::var> names;
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
    return names;
}

juce::var readFile (const Arguments& args, const FileScope&)
{
    const auto file = fileArgument (args, 0);
    // A device or a FIFO "exists as a file" too, but reading one whole never ends.
    if (! wholefile::isRegularFile (file))
        return okObj (false, "ficheiro nao encontrado: " + file.getFullPathName());

    if (! isBase64 (argStr (args, 1)))
        return file.loadFileAsString();

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return okObj (false, "falha ao ler");
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

juce::var writeFile (const Arguments& args, const FileScope& scope)
{
    const auto target = fileArgument (args, 0);
    if (! scope.mayChange (target, false))
        return okObj (false, FileScope::refusal (target));

    juce::MemoryBlock bytes;
    if (isBase64 (argStr (args, 2)))
    {
        juce::MemoryOutputStream decoded (bytes, false);
        if (! juce::Base64::convertFromBase64 (decoded, argStr (args, 1)))
            return okObj (false, "base64 invalido");
    }
    else
    {
        bytes = textAsCrLfUtf8 (argStr (args, 1));
    }

    const bool written = target.getParentDirectory().createDirectory().wasOk()
                         && replaceFileContents (target, bytes.getData(), bytes.getSize());
    return written ? okObj (true) : okObj (false, "falha ao escrever");
}

juce::var makeFolder (const Arguments& args, const FileScope& scope)
{
    const auto folder = fileArgument (args, 0);
    if (! scope.mayChange (folder, true))
        return okObj (false, FileScope::refusal (folder));
    if (folder.isDirectory())
        return okObj (true);

    const auto result = folder.createDirectory();
    return result.wasOk() ? okObj (true) : okObj (false, result.getErrorMessage());
}

juce::var deleteEntry (const Arguments& args, const FileScope& scope)
{
    const auto target = fileArgument (args, 0);
    const bool idempotent = argBool (args, 1, true);
    if (target == juce::File() || ! target.exists())
        return idempotent ? okObj (true) : okObj (false, "nao existe: " + target.getFullPathName());
    if (! scope.mayChange (target, false))
        return okObj (false, FileScope::refusal (target));

    const bool deleted = target.isDirectory() ? target.deleteRecursively() : target.deleteFile();
    return deleted ? okObj (true) : okObj (false, "falha ao apagar");
}

juce::var copyEntry (const Arguments& args, const FileScope& scope)
{
    const auto source = fileArgument (args, 0);
    const auto destination = fileArgument (args, 1);
    if (source == juce::File() || ! source.exists())
        return okObj (false, "origem nao existe");
    if (! scope.mayChange (destination, false))
        return okObj (false, FileScope::refusal (destination));

    if (source.isDirectory())
    {
        // Copying a folder into itself would copy the copy again, without end.
        if (isSameOrInside (destination, source))
            return okObj (false, "uma pasta nao pode ser copiada para dentro de si mesma");
        const bool copied = destination.getParentDirectory().createDirectory().wasOk() && copyFolder (source, destination);
        return copied ? okObj (true) : okObj (false, "falha ao copiar");
    }

    // A device or a FIFO would be copied without end (until the disk is full).
    if (! wholefile::isRegularFile (source))
        return okObj (false, "origem nao e um ficheiro: " + source.getFullPathName());
    // The same file reached through another name: copying would truncate it before reading it.
    if (isSameOrInside (destination, source))
        return okObj (true);
    const bool copied = destination.getParentDirectory().createDirectory().wasOk() && copyFileReplacing (source, destination);
    return copied ? okObj (true) : okObj (false, "falha ao copiar");
}

juce::var moveEntry (const Arguments& args, const FileScope& scope)
{
    const auto source = fileArgument (args, 0);
    const auto destination = fileArgument (args, 1);
    if (source == juce::File() || ! source.exists())
        return okObj (false, "origem nao existe");
    // Moving takes the source away, so it is confined like any other change.
    if (! scope.mayChange (source, false))
        return okObj (false, FileScope::refusal (source));
    if (! scope.mayChange (destination, false))
        return okObj (false, FileScope::refusal (destination));

    const bool moved = destination.getParentDirectory().createDirectory().wasOk() && source.moveFileTo (destination);
    return moved ? okObj (true) : okObj (false, "falha ao mover");
}
} // namespace qorfs
