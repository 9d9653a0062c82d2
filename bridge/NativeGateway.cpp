/*
 * Receives the page's native calls on the message thread and answers each one through its
 * completion. invoke either queues a call that may reach an engine while holding is on, or passes
 * it to dispatch, which picks a handler by name. "qor_call" answers the dialog and project-write
 * commands itself, then looks the name up in the command tables and runs the row on the thread the
 * row names. Work sent to the loading pool or the worker threads posts its reply back to the
 * message thread, and the reply is dropped once the host's alive flag is false.
 */
#include "bridge/NativeGateway.h"

#include "audio/PagePaths.h"
#include "bridge/AppFolders.h"
#include "bridge/ArgCoercion.h"
#include "bridge/CommandTables.h"
#include "bridge/ProjectFiles.h"

#include <iostream>

namespace qorbridge
{
namespace
{
using Completion = NativeGateway::Completion;

// Replies reach the page only through the message thread, and only while the host lives: once it
// closes, the page and whatever the completion reaches may be gone. When the loop has stopped
// (quitting) the reply is dropped as well; the page tolerates a call that never completes.
void postReplyIfAlive (Completion completion, juce::var result, std::shared_ptr<std::atomic<bool>> alive)
{
    juce::MessageManager::callAsync ([completion = std::move (completion), result, alive]() mutable {
        if (alive->load())
            completion (result);
    });
}

// The page sends qor_call as [name, [arguments...]], so the arguments are the array in the second
// slot: ["qor_pick_audio", ["pads"]] gives ["pads"]. A missing or non-array second slot gives no
// arguments.
juce::Array<juce::var> commandArguments (const juce::Array<juce::var>& nativeArgs)
{
    if (nativeArgs.size() > 1)
        if (const auto* array = nativeArgs.getReference (1).getArray())
            return *array;
    return {};
}
} // namespace

// Delegates to audio::cleanPagePath, the same cleaning that projectFileFor and pickProject apply.
juce::String fileUriToPath (const juce::String& text)
{
    return audio::cleanPagePath (text);
}

// The var holds the DynamicObject by reference count, so the object needs no other owner.
juce::var unhandledReply()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("__unhandled", true);
    return juce::var (object);
}

NativeGateway::NativeGateway (Host h) : host (h) {}

const juce::StringArray& NativeGateway::functionNames()
{
    static const juce::StringArray names { "qor_log", "qor_ping", "qor_arm", "qor_noteOn", "qor_call", "qor_noteOff" };
    return names;
}

void NativeGateway::invoke (const juce::String& function, const juce::Array<juce::var>& args, Completion completion)
{
    // A held call keeps its own completion, so it still completes once, only later.
    if (holdingCalls && mayReachAnEngine (function))
    {
        heldCalls.push_back ({ function, args, std::move (completion) });
        return;
    }
    dispatch (function, args, std::move (completion));
}

bool NativeGateway::mayReachAnEngine (const juce::String& function)
{
    return function != "qor_log" && function != "qor_ping";
}

void NativeGateway::holdCallsUntilEnginesStart()
{
    holdingCalls = true;
}

void NativeGateway::enginesStarted()
{
    // Calls stay held while the waiting ones run, so one that a completion makes on the spot
    // queues behind them and the arrival order holds throughout.
    while (! heldCalls.empty())
    {
        auto call = std::move (heldCalls.front());
        heldCalls.pop_front();
        dispatch (call.function, call.args, std::move (call.completion));
    }
    holdingCalls = false;
}

void NativeGateway::dispatch (const juce::String& function, const juce::Array<juce::var>& args, Completion completion)
{
    // Unknown function names complete with an empty var, so the call still completes.
    if (function == "qor_log")
        qorLog (args, std::move (completion));
    else if (function == "qor_ping")
        qorPing (args, std::move (completion));
    else if (function == "qor_arm")
        qorArm (std::move (completion));
    else if (function == "qor_noteOn")
        qorNoteOn (args, std::move (completion));
    else if (function == "qor_call")
        qorCall (args, std::move (completion));
    else if (function == "qor_noteOff")
        qorNoteOff (args, std::move (completion));
    else
        completion ({});
}

void NativeGateway::qorLog (const juce::Array<juce::var>& args, Completion completion)
{
    // The text is flushed so it appears at once. With no argument nothing is printed, but the
    // reply is still true.
    if (! args.isEmpty())
        std::cerr << args.getReference (0).toString().toStdString() << '\n' << std::flush;
    completion (true);
}

void NativeGateway::qorPing (const juce::Array<juce::var>& args, Completion completion)
{
    // Echoes the first argument, e.g. "hi" answers "pong: hi".
    completion ("pong: " + argStr (args, 0));
}

void NativeGateway::qorArm (Completion completion)
{
    // The armed flag is set and true is returned even without a studio engine, so the page gets
    // the same answer either way.
    if (host.studio != nullptr)
        armStudioForLivePlay (*host.studio);
    host.armed = true;
    completion (true);
}

void NativeGateway::qorNoteOn (const juce::Array<juce::var>& args, Completion completion)
{
    // The arguments are the note number, then the velocity. With fewer than two arguments, or with
    // no studio, the note is dropped but the call still answers true.
    if (host.studio != nullptr && args.size() >= 2)
        studioNoteOn (*host.studio, argInt (args, 0, 0), argFloat (args, 1, 0.0f));
    completion (true);
}

void NativeGateway::qorNoteOff (const juce::Array<juce::var>& args, Completion completion)
{
    // As with note-on, nothing is sent when there is no studio or no note number, and the reply is
    // still true.
    if (host.studio != nullptr && args.size() >= 1)
        studioNoteOff (*host.studio, argInt (args, 0, 0));
    completion (true);
}

void NativeGateway::qorCall (const juce::Array<juce::var>& nativeArgs, Completion completion)
{
    // A qor_call without a command name has nothing to route, so it completes with an empty var.
    if (nativeArgs.isEmpty())
    {
        completion ({});
        return;
    }

    const auto name = nativeArgs.getReference (0).toString();
    const auto args = commandArguments (nativeArgs);

    // The three dialog commands and the project write are answered before the tables are searched,
    // so a table row with one of those names is never reached. A name no table knows gets
    // unhandledReply().
    if (name == "qor_pick_audio")
        pickAudioFiles (args, std::move (completion));
    else if (name == "qor_save_file")
        saveFile (args, std::move (completion));
    else if (name == "qor_pick_project")
        pickProject (args, std::move (completion));
    else if (name == "qor_write_project")
        completion (writeProjectFile (argStr (args, 0), argStr (args, 1)));
    else if (auto command = findCommand (name))
        runOnItsThread (std::move (*command), args, std::move (completion));
    else
        completion (unhandledReply());
}

std::optional<NativeGateway::RoutedCommand> NativeGateway::findCommand (const juce::String& name) const
{
    const auto& tables = host.tables;

    // File rows get a target built now from the assets root's full path, so the root is resolved
    // at lookup time on the message thread, not where the row later runs.
    if (const auto* row = tables.findFile (name))
        return RoutedCommand { row->thread, [row, target = FileCommandTarget { resolveAssetsRoot().getFullPathName() }] (const CommandArgs& args) {
                                  return row->run (target, args);
                              } };

    // The lambda holds its own copy of the shared pointer, so the timeline engine stays alive as
    // long as any routed call holding it exists.
    if (host.daw != nullptr)
        if (const auto* row = tables.findDaw (name))
            return RoutedCommand { row->thread, [row, daw = host.daw] (const CommandArgs& args) { return row->run (*daw, args); } };

    // The host destroys the studio engine only after the loading pool and the worker threads have
    // ended, so a plain reference is safe on every thread.
    if (host.studio != nullptr)
        if (const auto* row = tables.findStudio (name))
            return RoutedCommand { row->thread, [row, studio = host.studio.get()] (const CommandArgs& args) {
                                      return row->run (*studio, args);
                                  } };

    // Returning nothing here makes qorCall reply with unhandledReply().
    return std::nullopt;
}

void NativeGateway::runOnItsThread (RoutedCommand command, const CommandArgs& args, Completion completion)
{
    // Each case hands the completion over once: it is called directly for message-thread rows and
    // through postReplyIfAlive for the other two.
    switch (command.thread)
    {
        case CallThread::message:
            completion (command.run (args));
            return;

        case CallThread::loadingPool:
            // One pool thread: loads run one at a time, in the order the page asked for them.
            host.bridgePool.addJob ([run = std::move (command.run), args, alive = host.alive,
                                     completion = std::move (completion)]() mutable {
                // A job that starts after the host closed skips the load and posts an empty var,
                // which postReplyIfAlive then drops.
                postReplyIfAlive (std::move (completion), alive->load() ? run (args) : juce::var(), alive);
            });
            return;

        case CallThread::worker:
            // Worker jobs run their command whatever the alive flag says; only the reply is
            // dropped once the host is gone.
            host.workers.start ([run = std::move (command.run), args, alive = host.alive,
                                 completion = std::move (completion)]() mutable {
                postReplyIfAlive (std::move (completion), run (args), alive);
            });
            return;
    }
}

// A file dialog belongs to one of the program's windows; without any (the headless runner) it
// could never open, so the call answers as a dialog the user cancelled.
namespace
{
bool noWindowForDialogs() { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }
} // namespace

// Every pattern list includes the audio formats. "pads" puts .mid and .midi in front of them, and
// any other kind, the empty one included, gets the audio-only dialog.
PickDialog pickDialogFor (const juce::String& kind)
{
    static const juce::String audioPatterns { "*.wav;*.mp3;*.aiff;*.aif;*.ogg;*.flac;*.m4a" };
    if (kind == "pads")
        return { "Importar loops MIDI e samples de audio", "*.mid;*.midi;" + audioPatterns };
    return { "Importar samples de audio", audioPatterns };
}

void NativeGateway::pickAudioFiles (const juce::Array<juce::var>& args, Completion completion)
{
    // Answers with an empty list, the same reply a cancelled dialog gives.
    if (noWindowForDialogs())
    {
        completion (juce::Array<juce::var>());
        return;
    }

    const auto dialog = pickDialogFor (argStr (args, 0));
    // The chooser is stored in the host because launchAsync needs the FileChooser to stay alive
    // until its callback has run.
    host.pickChooser = std::make_unique<juce::FileChooser> (
        dialog.title, juce::File::getSpecialLocation (juce::File::userMusicDirectory), dialog.patterns);

    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::canSelectMultipleItems;
    host.pickChooser->launchAsync (flags, [completion = std::move (completion)] (const juce::FileChooser& chooser) {
        juce::Array<juce::var> paths;
        for (const auto& file : chooser.getResults())
            paths.add (file.getFullPathName());
        completion (paths);
    });
}

void NativeGateway::pickProject (const juce::Array<juce::var>& args, Completion completion)
{
    if (noWindowForDialogs())
    {
        completion (juce::String());
        return;
    }

    // Only a first argument of exactly "save" opens a save dialog; anything else opens an open
    // dialog.
    const bool saving = argStr (args, 0) == "save";
    const auto suggested = audio::cleanPagePath (argStr (args, 1));
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // An absolute suggestion is used as given; anything else is a name in the user's Documents
    // folder, e.g. "" gives Documents/Song and "Live set" gives Documents/Live set.
    const auto start = juce::File::isAbsolutePath (suggested) ? juce::File (suggested)
                                                              : documents.getChildFile (suggested.isEmpty() ? juce::String ("Song") : suggested);
    // Save and open dialogs use separate host slots, the same two slots the export and audio-pick
    // dialogs use.
    auto& chooser = saving ? host.saveChooser : host.pickChooser;
    // The filter is "*" followed by the project extension, i.e. "*.halvorin".
    chooser = std::make_unique<juce::FileChooser> (saving ? "Save the project" : "Open a project", start,
                                                   juce::String ("*") + projectFileExtension);
    const int flags = (saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode)
                      | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags, [completion = std::move (completion)] (const juce::FileChooser& done) {
        const auto chosen = done.getResult();
        // A cancelled dialog gives File(), which is answered as "". Any other choice goes through
        // projectFileFor, which forces the extension, e.g. "/home/u/mix" becomes
        // "/home/u/mix.halvorin".
        completion (chosen == juce::File() ? juce::String() : projectFileFor (chosen.getFullPathName()).getFullPathName());
    });
}

void NativeGateway::saveFile (const juce::Array<juce::var>& args, Completion completion)
{
    const auto source = fileUriToPath (argStr (args, 0));
    // Without a second argument, the dialog suggests "QOR_Export.wav" in the user's Music folder.
    const auto name = args.size() >= 2 ? argStr (args, 1) : juce::String ("QOR_Export.wav");
    auto& saveChooser = host.saveChooser;

    if (noWindowForDialogs())
    {
        completion (juce::String());
        return;
    }

    // The chooser is created and launched on a later turn of the message loop. The lambda captures
    // the host's chooser slot by reference, so the FileChooser lives there while the dialog is
    // open.
    juce::MessageManager::callAsync ([&saveChooser, source, name, completion = std::move (completion)]() mutable {
        saveChooser = std::make_unique<juce::FileChooser> (
            "Salvar exportacao",
            juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (name),
            "*.wav;*.mp3;*.mid;*.json");

        const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;
        saveChooser->launchAsync (flags, [source, completion = std::move (completion)] (const juce::FileChooser& chooser) {
            const auto destination = chooser.getResult();
            // A relative or empty source becomes File(), which never exists as a file, so the
            // check below rejects it.
            const juce::File sourceFile (juce::File::isAbsolutePath (source) ? source : juce::String());
            if (destination == juce::File() || source.isEmpty() || ! sourceFile.existsAsFile())
            {
                completion (juce::String());
                return;
            }
            // The file already at the destination is deleted before the copy. The reply is the
            // destination path when the copy succeeds and "" otherwise.
            destination.deleteFile();
            completion (sourceFile.copyFileTo (destination) ? destination.getFullPathName() : juce::String());
        });
    });
}
} // namespace qorbridge
