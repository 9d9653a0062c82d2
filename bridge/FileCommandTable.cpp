// The file command table: rows naming each file command, its thread and its work.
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

// Takes the URL, the source file's URI, the token and the method, in that order. The scope is not
// consulted because the source is only read, and reads are not confined.
juce::var upload (const Arguments& args, const FileScope&)
{
    return uploadFile (argStr (args, 0), fromUri (argStr (args, 1)), argStr (args, 2), argStr (args, 3));
}

// The destination is checked against the scope with the base folder itself disallowed, before any
// network work. A refused path therefore answers {ok false, error} without a request being made.
juce::var download (const Arguments& args, const FileScope& scope)
{
    const auto destination = fromUri (argStr (args, 1));
    if (! scope.mayChange (destination, false))
        return okObj (false, FileScope::refusal (destination));
    return downloadFile (argStr (args, 0), destination, argStr (args, 2));
}

/** Every command works inside the folders of the assets path it is given. */
template <juce::var (*command) (const Arguments&, const FileScope&)>
juce::var inScope (const qorbridge::FileCommandTarget& target, const qorbridge::CommandArgs& args)
{
    // A fresh FileScope is built from target.assetsPath on every call, so each command judges
    // paths against the bundle folder given with that call.
    return command (args, FileScope (target.assetsPath));
}

using qorbridge::CallThread;
using qorbridge::FileCommandRow;

// Rows are searched in order by findFileCommand. Only upload and download are marked for a worker
// thread, since they block on the network; the rest run on the message thread.
constexpr FileCommandRow rows[] = {
    { "qor_fs_dirs", CallThread::message, inScope<baseFolderUris> },
    { "qor_fs_info", CallThread::message, inScope<fileInfo> },
    { "qor_fs_readDir", CallThread::message, inScope<listFolder> },
    { "qor_fs_read", CallThread::message, inScope<readFile> },
    { "qor_fs_write", CallThread::message, inScope<writeFile> },
    { "qor_fs_mkdir", CallThread::message, inScope<makeFolder> },
    { "qor_fs_delete", CallThread::message, inScope<deleteEntry> },
    { "qor_fs_copy", CallThread::message, inScope<copyEntry> },
    { "qor_fs_move", CallThread::message, inScope<moveEntry> },
    { "qor_fs_upload", CallThread::worker, inScope<upload> },
    { "qor_fs_download", CallThread::worker, inScope<download> },
};
} // namespace
} // namespace qorfs

namespace qorbridge
{
// A linear scan where the first row whose name matches exactly wins. An unknown name gives
// nullptr.
const FileCommandRow* findFileCommand (const juce::String& name)
{
    for (const auto& row : qorfs::rows)
        if (name == row.name)
            return &row;
    return nullptr;
}
} // namespace qorbridge
