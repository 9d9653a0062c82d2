#include "bridge/FileCommandTable.h"

#include "bridge/ArgCoercion.h"
#include "bridge/CommandTables.h"
#include "bridge/FileLocalCommands.h"
#include "bridge/FileReply.h"
#include "bridge/FileTransfers.h"
#include "bridge/FileUri.h"

namespace qorfs
{
namespace
{
using qorbridge::argStr;

juce::var upload (const Arguments& args, const FileScope&)
{
    return uploadFile (argStr (args, 0), fromUri (argStr (args, 1)), argStr (args, 2), argStr (args, 3));
}

juce::var download (const Arguments& args, const FileScope& scope)
{
    const auto destination = fromUri (argStr (args, 1));
    if (! scope.mayChange (destination, false))
        return okObj (false, FileScope::refusal (destination));
    return downloadFile (argStr (args, 0), destination, argStr (args, 2));
}
} // namespace

const std::vector<FileCommand>& fileCommands()
{
    static const std::vector<FileCommand> table {
        { "qor_fs_dirs", CommandThread::message, baseFolderUris },
        { "qor_fs_info", CommandThread::message, fileInfo },
        { "qor_fs_readDir", CommandThread::message, listFolder },
        { "qor_fs_read", CommandThread::message, readFile },
        { "qor_fs_write", CommandThread::message, writeFile },
        { "qor_fs_mkdir", CommandThread::message, makeFolder },
        { "qor_fs_delete", CommandThread::message, deleteEntry },
        { "qor_fs_copy", CommandThread::message, copyEntry },
        { "qor_fs_move", CommandThread::message, moveEntry },
        { "qor_fs_upload", CommandThread::ownThread, upload },
        { "qor_fs_download", CommandThread::ownThread, download },
    };
    return table;
}

bool runsOnOwnThread (const juce::String& name)
{
    for (const auto& command : fileCommands())
        if (name == command.name)
            return command.thread == CommandThread::ownThread;
    return false;
}
} // namespace qorfs

namespace qorbridge
{
juce::var dispatchQorFs (const juce::String& name, const juce::Array<juce::var>& args, const juce::String& assetsPath, bool& handled)
{
    for (const auto& command : qorfs::fileCommands())
    {
        if (name == command.name)
        {
            handled = true;
            return command.run (args, qorfs::FileScope (assetsPath));
        }
    }
    handled = false;
    return {};
}
} // namespace qorbridge
