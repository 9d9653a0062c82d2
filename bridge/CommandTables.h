// The command tables reached through "qor_call". Each row names a command, the thread it runs on
// and its work on the table's target; the gateway looks a name up in the file table, then the
// timeline table, then the studio table, and runs the row on its thread. Also the few engine
// actions the native functions perform directly.
#pragma once
#include <juce_core/juce_core.h>

class StudioEngine;
class DawEngine;

namespace qorbridge
{
using CommandArgs = juce::Array<juce::var>;

/** Where a command runs. Quick commands run on the message thread, where every call arrives;
    instrument and audio-file loads queue on the host's one-thread loading pool, one at a time in
    arrival order; exports, imports, heavy reports and network transfers get a worker thread each. */
enum class CallThread
{
    message,
    loadingPool,
    worker
};

/** One command of a table: its name, its thread and its work. */
template <typename Target>
struct CommandRow
{
    const char* name;
    CallThread thread;
    juce::var (*run) (Target& target, const CommandArgs& args);
};

/** What the file commands work on. */
struct FileCommandTarget
{
    juce::String assetsPath; // the assets folder's full path
};

using FileCommandRow = CommandRow<const FileCommandTarget>;
using DawCommandRow = CommandRow<DawEngine>;
using StudioCommandRow = CommandRow<StudioEngine>;

/** The row of each table named `name`, or nullptr when that table has none. */
const FileCommandRow* findFileCommand (const juce::String& name);
const DawCommandRow* findDawCommand (const juce::String& name);
const StudioCommandRow* findStudioCommand (const juce::String& name);

/** The look-ups the gateway consults, in this order. The program uses the tables above; tests give
    their own rows. */
struct CommandTables
{
    const FileCommandRow* (*findFile) (const juce::String&) = findFileCommand;
    const DawCommandRow* (*findDaw) (const juce::String&) = findDawCommand;
    const StudioCommandRow* (*findStudio) (const juce::String&) = findStudioCommand;
};

/** Runs a studio command on the calling thread, whatever its row's thread. Sets `handled` when the
    name is known; an unknown name answers void. */
juce::var dispatchQorCall (StudioEngine& studio, const juce::String& name, const CommandArgs& args, bool& handled);

/** "qor_arm": readies the studio engine for live play on channel 0. */
void armStudioForLivePlay (StudioEngine& studio);
/** On-screen keys: they reach channel 0 only. */
void studioNoteOn (StudioEngine& studio, int note, float velocity);
void studioNoteOff (StudioEngine& studio, int note);
/** "loadSFZ" / unloading "loadSFZSync" as run by the loading pool (a channel out of range does nothing). */
void runStudioChannelLoad (StudioEngine& studio, int channel, const juce::String& path);
} // namespace qorbridge
