#include "bridge/NativeGateway.h"

#include "bridge/AppFolders.h"
#include "bridge/ArgCoercion.h"
#include "bridge/CommandTables.h"

#include <iostream>
#include <thread>

namespace qorbridge
{
namespace
{
const juce::StringArray dawWorkerCommands { "dawLoadTrackInstrument", "dawExportWav", "dawExportMp3",
                                            "dawImportMidiProject", "dawGetClipNotes", "dawGetTrackClips",
                                            "dawGetAllTrackClips", "getClipWaveformJson" };
const juce::StringArray studioExportCommands { "encodeWavToMp3", "exportLivePadsWav", "exportLivePadsMp3" };
const juce::StringArray studioLoadingCommands { "loadSFZ", "loadSFZSync", "loadPadAudioFile", "getPadAudioWaveform" };
const juce::StringArray networkFileCommands { "qor_fs_upload", "qor_fs_download" };

using Completion = NativeGateway::Completion;

// Replies reach the page only through the message thread. When the loop has stopped (quitting)
// the reply is dropped and the completion never runs, which the page tolerates.
void postReply (Completion completion, juce::var result)
{
    juce::MessageManager::callAsync ([completion = std::move (completion), result]() mutable { completion (result); });
}

void postReplyIfAlive (Completion completion, juce::var result, std::shared_ptr<std::atomic<bool>> alive)
{
    juce::MessageManager::callAsync ([completion = std::move (completion), result, alive]() mutable {
        if (alive->load())
            completion (result);
    });
}

juce::Array<juce::var> commandArguments (const juce::Array<juce::var>& nativeArgs)
{
    if (nativeArgs.size() > 1)
        if (const auto* array = nativeArgs.getReference (1).getArray())
            return *array;
    return {};
}
} // namespace

juce::String fileUriToPath (const juce::String& text)
{
    const auto withoutScheme = text.startsWithIgnoreCase ("file://") ? text.substring (7) : text;
    return juce::URL::removeEscapeChars (withoutScheme);
}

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
    if (! args.isEmpty())
        std::cerr << args.getReference (0).toString().toStdString() << '\n' << std::flush;
    completion (true);
}

void NativeGateway::qorPing (const juce::Array<juce::var>& args, Completion completion)
{
    completion ("pong: " + argStr (args, 0));
}

void NativeGateway::qorArm (Completion completion)
{
    if (host.studio != nullptr)
        armStudioForLivePlay (*host.studio);
    host.armed = true;
    completion (true);
}

void NativeGateway::qorNoteOn (const juce::Array<juce::var>& args, Completion completion)
{
    if (host.studio != nullptr && args.size() >= 2)
        studioNoteOn (*host.studio, argInt (args, 0, 0), argFloat (args, 1, 0.0f));
    completion (true);
}

void NativeGateway::qorNoteOff (const juce::Array<juce::var>& args, Completion completion)
{
    if (host.studio != nullptr && args.size() >= 1)
        studioNoteOff (*host.studio, argInt (args, 0, 0));
    completion (true);
}

void NativeGateway::qorCall (const juce::Array<juce::var>& nativeArgs, Completion completion)
{
    if (nativeArgs.isEmpty())
    {
        completion ({});
        return;
    }

    const auto name = nativeArgs.getReference (0).toString();
    const auto args = commandArguments (nativeArgs);

    if (name == "qor_pick_audio")
        pickAudioFiles (std::move (completion));
    else if (name == "qor_save_file")
        saveFile (args, std::move (completion));
    else if (dawWorkerCommands.contains (name) && host.daw != nullptr)
        runDawWorker (name, args, std::move (completion));
    else if (studioExportCommands.contains (name) && host.studio != nullptr)
        runStudioExport (name, args, std::move (completion));
    else if (studioLoadingCommands.contains (name) && host.studio != nullptr)
        queueStudioLoading (name, args, std::move (completion));
    else if (networkFileCommands.contains (name))
        runNetworkFileCommand (name, args, std::move (completion));
    else
        completion (dispatchOnMessageThread (name, args));
}

juce::var NativeGateway::dispatchOnMessageThread (const juce::String& name, const juce::Array<juce::var>& args)
{
    bool handled = false;
    auto result = dispatchQorFs (name, args, resolveAssetsRoot().getFullPathName(), handled);
    if (! handled && host.daw != nullptr)
        result = dispatchQorDaw (*host.daw, name, args, handled);
    if (! handled && host.studio != nullptr)
        result = dispatchQorCall (*host.studio, name, args, handled);
    return handled ? result : unhandledReply();
}

void NativeGateway::runDawWorker (const juce::String& name, const juce::Array<juce::var>& args, Completion completion)
{
    auto shared = std::make_shared<const juce::Array<juce::var>> (args);
    std::thread ([daw = host.daw, name, shared, completion = std::move (completion)]() mutable {
        bool handled = false;
        auto result = dispatchQorDaw (*daw, name, *shared, handled);
        postReply (std::move (completion), result);
    }).detach();
}

void NativeGateway::runStudioExport (const juce::String& name, juce::Array<juce::var> args, Completion completion)
{
    for (int i = 0; i < juce::jmin (2, args.size()); ++i)
        args.set (i, fileUriToPath (args.getReference (i).toString()));

    std::thread ([studio = host.studio.get(), name, args, completion = std::move (completion)]() mutable {
        bool handled = false;
        auto result = dispatchQorCall (*studio, name, args, handled);
        postReply (std::move (completion), result);
    }).detach();
}

void NativeGateway::queueStudioLoading (const juce::String& name, const juce::Array<juce::var>& args, Completion completion)
{
    auto shared = std::make_shared<const juce::Array<juce::var>> (args);
    host.bridgePool.addJob ([studio = host.studio.get(), name, shared, alive = host.alive,
                             completion = std::move (completion)]() mutable {
        if (! alive->load())
        {
            postReplyIfAlive (std::move (completion), {}, alive);
            return;
        }

        const int channel = argInt (*shared, 0, 0);
        const auto path = argStr (*shared, 1);
        juce::var result;
        if (name == "loadSFZ" || (name == "loadSFZSync" && path.isEmpty()))
        {
            if (channel >= 0 && channel <= 15)
                runStudioChannelLoad (*studio, channel, path);
        }
        else
        {
            bool handled = false;
            result = dispatchQorCall (*studio, name, *shared, handled);
        }
        postReplyIfAlive (std::move (completion), result, alive);
    });
}

void NativeGateway::runNetworkFileCommand (const juce::String& name, const juce::Array<juce::var>& args, Completion completion)
{
    auto shared = std::make_shared<const juce::Array<juce::var>> (args);
    std::thread ([name, shared, assetsPath = resolveAssetsRoot().getFullPathName(), alive = host.alive,
                  completion = std::move (completion)]() mutable {
        bool handled = false;
        auto result = dispatchQorFs (name, *shared, assetsPath, handled);
        postReplyIfAlive (std::move (completion), result, alive);
    }).detach();
}

// A file dialog belongs to one of the program's windows; without any (the headless runner) it
// could never open, so the call answers as a dialog the user cancelled.
namespace
{
bool noWindowForDialogs() { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }
} // namespace

void NativeGateway::pickAudioFiles (Completion completion)
{
    if (noWindowForDialogs())
    {
        completion (juce::Array<juce::var>());
        return;
    }

    host.pickChooser = std::make_unique<juce::FileChooser> (
        "Importar samples de audio",
        juce::File::getSpecialLocation (juce::File::userMusicDirectory),
        "*.wav;*.mp3;*.aiff;*.aif;*.ogg;*.flac;*.m4a");

    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::canSelectMultipleItems;
    host.pickChooser->launchAsync (flags, [completion = std::move (completion)] (const juce::FileChooser& chooser) {
        juce::Array<juce::var> paths;
        for (const auto& file : chooser.getResults())
            paths.add (file.getFullPathName());
        completion (paths);
    });
}

void NativeGateway::saveFile (const juce::Array<juce::var>& args, Completion completion)
{
    const auto source = fileUriToPath (argStr (args, 0));
    const auto name = args.size() >= 2 ? argStr (args, 1) : juce::String ("QOR_Export.wav");
    auto& saveChooser = host.saveChooser;

    if (noWindowForDialogs())
    {
        completion (juce::String());
        return;
    }

    juce::MessageManager::callAsync ([&saveChooser, source, name, completion = std::move (completion)]() mutable {
        saveChooser = std::make_unique<juce::FileChooser> (
            "Salvar exportacao",
            juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (name),
            "*.wav;*.mp3;*.mid;*.json");

        const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;
        saveChooser->launchAsync (flags, [source, completion = std::move (completion)] (const juce::FileChooser& chooser) {
            const auto destination = chooser.getResult();
            const juce::File sourceFile (juce::File::isAbsolutePath (source) ? source : juce::String());
            if (destination == juce::File() || source.isEmpty() || ! sourceFile.existsAsFile())
            {
                completion (juce::String());
                return;
            }
            destination.deleteFile();
            completion (sourceFile.copyFileTo (destination) ? destination.getFullPathName() : juce::String());
        });
    });
}
} // namespace qorbridge
