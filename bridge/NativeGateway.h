// The six native functions the page calls, and the routing of "qor_call" commands: the name is
// looked up in the file, timeline and studio tables, and the row found runs on the thread it
// names. Shared by the GUI app and the headless runner through the application host.
#pragma once
#include "bridge/CommandTables.h"
#include "bridge/WorkerThreads.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>
#include <deque>
#include <optional>

class StudioEngine;
class DawEngine;

namespace qorbridge
{
/** "file://" prefix (any case) removed, then percent escapes decoded. */
juce::String fileUriToPath (const juce::String& text);

/** The open dialog of "qor_pick_audio": audio samples as a web export asks for them, or, when its
    first argument is "pads", the pad files of the program's own page (MIDI loops too). */
struct PickDialog
{
    juce::String title, patterns;
};
PickDialog pickDialogFor (const juce::String& kind);

class NativeGateway
{
public:
    using Completion = std::function<void (juce::var)>;

    /** What the gateway works on; all owned by the application host. Replies of work that left
        the message thread reach the page only while `alive` is true. */
    struct Host
    {
        std::unique_ptr<StudioEngine>& studio;
        std::shared_ptr<DawEngine>& daw;
        juce::ThreadPool& bridgePool;
        WorkerThreads& workers;
        std::shared_ptr<std::atomic<bool>> alive;
        std::unique_ptr<juce::FileChooser>& pickChooser;
        std::unique_ptr<juce::FileChooser>& saveChooser;
        bool& armed;
        CommandTables tables {};
    };

    explicit NativeGateway (Host host);

    /** The native function names in registration order. */
    static const juce::StringArray& functionNames();

    /** Runs native function `function` (message thread); `completion` is called exactly once,
        on the message thread, unless the program quits first. Unknown names complete with void.
        While calls are held (holdCallsUntilEnginesStart) a call that may reach an engine waits. */
    void invoke (const juce::String& function, const juce::Array<juce::var>& args, Completion completion);

    /** From now until enginesStarted(), every call that may reach an engine ("qor_arm", the notes
        and every "qor_call") waits instead of running, so a page that calls before the engines
        exist is answered by them rather than as if they were missing. "qor_log" and "qor_ping"
        still answer at once. Message thread. */
    void holdCallsUntilEnginesStart();

    /** The engines exist now: the held calls run, in the order they arrived, and later calls run
        at once. Message thread. */
    void enginesStarted();

private:
    void qorLog (const juce::Array<juce::var>& args, Completion completion);
    void qorPing (const juce::Array<juce::var>& args, Completion completion);
    void qorArm (Completion completion);
    void qorNoteOn (const juce::Array<juce::var>& args, Completion completion);
    void qorNoteOff (const juce::Array<juce::var>& args, Completion completion);
    void qorCall (const juce::Array<juce::var>& args, Completion completion);

    void pickAudioFiles (const juce::Array<juce::var>& args, Completion completion);
    void saveFile (const juce::Array<juce::var>& args, Completion completion);
    /** "qor_pick_project": the open or save dialog for a project file; its path, or "" when the
        user cancelled. */
    void pickProject (const juce::Array<juce::var>& args, Completion completion);
    /** A table row bound to its target, ready to run on the row's thread. */
    struct RoutedCommand
    {
        CallThread thread;
        std::function<juce::var (const CommandArgs&)> run;
    };

    /** The row that answers `name`, first in the file table, then the timeline table, then the
        studio table (a table whose engine does not exist is skipped); nothing when none knows it. */
    std::optional<RoutedCommand> findCommand (const juce::String& name) const;
    void runOnItsThread (RoutedCommand command, const CommandArgs& args, Completion completion);
    void dispatch (const juce::String& function, const juce::Array<juce::var>& args, Completion completion);
    static bool mayReachAnEngine (const juce::String& function);

    struct HeldCall
    {
        juce::String function;
        juce::Array<juce::var> args;
        Completion completion;
    };

    Host host;
    bool holdingCalls = false;
    std::deque<HeldCall> heldCalls;
};

/** The reply for a command no table knows: {"__unhandled": true}. */
juce::var unhandledReply();
} // namespace qorbridge
