// The six native functions the page calls, and the routing of "qor_call" commands to the file,
// timeline and studio tables on the right thread. Shared by the GUI app and the headless runner.
#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>

class StudioEngine;
class DawEngine;

namespace qorbridge
{
/** "file://" prefix (any case) removed, then percent escapes decoded. */
juce::String fileUriToPath (const juce::String& text);

class NativeGateway
{
public:
    using Completion = std::function<void (juce::var)>;

    /** What the gateway works on; all owned by the host (the main component or the runner). */
    struct Host
    {
        std::unique_ptr<StudioEngine>& studio;
        std::shared_ptr<DawEngine>& daw;
        juce::ThreadPool& bridgePool;
        std::shared_ptr<std::atomic<bool>> alive;
        std::unique_ptr<juce::FileChooser>& pickChooser;
        std::unique_ptr<juce::FileChooser>& saveChooser;
        bool& armed;
    };

    explicit NativeGateway (Host host);

    /** The native function names in registration order. */
    static const juce::StringArray& functionNames();

    /** Runs native function `function` (message thread); `completion` is called exactly once,
        on the message thread, unless the program quits first. Unknown names complete with void. */
    void invoke (const juce::String& function, const juce::Array<juce::var>& args, Completion completion);

private:
    void qorLog (const juce::Array<juce::var>& args, Completion completion);
    void qorPing (const juce::Array<juce::var>& args, Completion completion);
    void qorArm (Completion completion);
    void qorNoteOn (const juce::Array<juce::var>& args, Completion completion);
    void qorNoteOff (const juce::Array<juce::var>& args, Completion completion);
    void qorCall (const juce::Array<juce::var>& args, Completion completion);

    void pickAudioFiles (Completion completion);
    void saveFile (const juce::Array<juce::var>& args, Completion completion);
    void runDawWorker (const juce::String& name, const juce::Array<juce::var>& args, Completion completion);
    void runStudioExport (const juce::String& name, juce::Array<juce::var> args, Completion completion);
    void queueStudioLoading (const juce::String& name, const juce::Array<juce::var>& args, Completion completion);
    void runNetworkFileCommand (const juce::String& name, const juce::Array<juce::var>& args, Completion completion);
    juce::var dispatchOnMessageThread (const juce::String& name, const juce::Array<juce::var>& args);

    Host host;
};

/** The reply for a command no table knows: {"__unhandled": true}. */
juce::var unhandledReply();
} // namespace qorbridge
