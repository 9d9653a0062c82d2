// The file command table: every file command's name, the thread it runs on and what runs it.
// The gateway reads the thread choice from here; "qor_call" tries this table first.
#pragma once
#include <juce_core/juce_core.h>
#include <vector>

namespace qorfs
{
class FileScope;

enum class CommandThread
{
    message,   // quick local work, answered at once
    ownThread  // network transfers: a detached thread per call
};

struct FileCommand
{
    const char* name;
    CommandThread thread;
    juce::var (*run) (const juce::Array<juce::var>& args, const FileScope& scope);
};

/** The table, in the order names are tried. */
const std::vector<FileCommand>& fileCommands();

/** True for file commands that must not run on the message thread. */
bool runsOnOwnThread (const juce::String& name);
} // namespace qorfs
