// Every native function and every row of the studio and timeline command tables, called through
// the gateway with argument sets a clumsy or hostile page could send: each call completes exactly
// once within 10 s, with a JACK server both engines' audio callbacks keep running after every
// command, and no file appears outside the temporary folders (relative paths start in one).
#include "bridge/NativeGateway.h"
#include "bridge/WorkerThreads.h"
#include "bridge/StudioCommands.h"
#include "bridge/DawCommands.h"
#include "daw/DawEngine.h"
#include "studio/StudioEngine.h"
#include "studio/StudioStartup.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace
{
using Args = juce::Array<juce::var>;

// JACK counts as reachable only when jack_lsp starts, finishes within 5 s and exits with 0. A
// missing tool or a hung server makes the sweep skip its audio checks instead of failing them.
bool jackReachable()
{
    juce::ChildProcess lsp;
    return lsp.start ("jack_lsp", 0) && lsp.waitForProcessToFinish (5000) && lsp.getExitCode() == 0;
}

int callbackCount (StudioEngine& engine)
{
    // Reads the integer after the label in the engine log text. If the label is absent,
    // fromFirstOccurrenceOf gives an empty string and the count reads as 0.
    return engine.getEngineLog().fromFirstOccurrenceOf (juce::String::fromUTF8 ("Ciclos de Áudio: "), false, false).getIntValue();
}

/** The entries of the folders a stray path could reach. */
std::set<juce::String> entriesOutsideTemp (const juce::File& workingFolder)
{
    // Only direct, non-hidden children are listed, by full path, so a stray write deeper down or
    // under a hidden name would not be seen.
    std::set<juce::String> entries;
    for (const auto& folder : { juce::File ("/"), juce::File ("/etc"), juce::File ("/dev"), workingFolder,
                                workingFolder.getParentDirectory() })
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            entries.insert (entry.getFullPathName());
    return entries;
}

/** The files the sweep's own paths name ("../../../../etc/passwd" from the working folder, "/dev/zero")
    are what they were: other programs on the machine may change them, but never into a recording. */
void expectSystemFilesIntact()
{
    EXPECT_TRUE (juce::File ("/etc/passwd").loadFileAsString().startsWith ("root:"));
    struct stat info;
    EXPECT_TRUE (stat ("/dev/zero", &info) == 0 && S_ISCHR (info.st_mode));
}

// Each single value is sent alone, then at indices 1 and 2 after a -1, then at indices 2 and 3
// after two zeros, so it reaches rows that read any of the first four arguments. With the empty
// set first, that gives 1 + 3 × 20 = 61 sets.
std::vector<Args> badArgumentSets (const juce::File& folder)
{
    // The object is handed straight to a var, which keeps it alive for as long as the sets refer
    // to it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("a", 1);
    const juce::var anObject (object);
    const juce::var anArray (Args { 1, "x", juce::var() });
    const juce::String longText = juce::String::repeatedString ("x", 100 * 1024);
    // A hundred thousand opening brackets with no closing ones, far deeper nesting than any page
    // would send.
    const juce::String deepJson = juce::String::repeatedString ("[", 100000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    const std::vector<juce::var> singles {
        juce::var(), juce::var (true), anObject, anArray, -1, 16, 128, intMax, intMin, 1e308, -1e308, nan,
        longText, "../../../../etc/passwd", "/dev/zero", folder.getFullPathName(),
        folder.getChildFile ("missing.sfz").getFullPathName(), deepJson, "{\"a\":", "not json",
    };

    std::vector<Args> sets { Args() };
    for (const auto& value : singles)
    {
        sets.push_back (Args { value });
        sets.push_back (Args { -1, value, value });
        sets.push_back (Args { 0, 0, value, value });
    }
    return sets;
}

struct BadInputSweep : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio;
    std::shared_ptr<DawEngine> daw;
    juce::ThreadPool pool { 2 };
    qorbridge::WorkerThreads workers;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<juce::FileChooser> pick, save;
    bool armed = false;
    std::unique_ptr<qorbridge::NativeGateway> gateway;
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();
    qorbridge::ExternalLauncher previousLauncher {};
    juce::File previousWorkingFolder = juce::File::getCurrentWorkingDirectory();

    // The working folder moves into the temporary folder before any engine starts, so relative
    // paths given to commands resolve inside it. The launcher is swapped for one that ignores
    // every URL, and the previous one is kept so TearDown can restore it.
    void SetUp() override
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
        previousLauncher = qorbridge::setExternalLauncher ([] (const juce::URL&) {});
        startStudioEngine (studio);
        daw = DawEngine::create();
        // Both engines share the studio's device manager, so the sweep runs with a single audio
        // device.
        daw->attachToDevice (studio->getDeviceHost().manager);
        gateway = std::make_unique<qorbridge::NativeGateway> (
            qorbridge::NativeGateway::Host { studio, daw, pool, workers, alive, pick, save, armed });
    }

    // Clearing alive first lets late background replies be dropped. Pool jobs and worker threads
    // are then waited for, up to 20 s each, before the gateway and engines they may still use are
    // destroyed. The DAW detaches from the studio's device before the studio goes.
    void TearDown() override
    {
        alive->store (false);
        pool.removeAllJobs (true, 20000);
        workers.waitForAll (20000);
        gateway.reset();
        daw->detachFromDevice();
        daw.reset();
        studio.reset();
        qorbridge::setExternalLauncher (previousLauncher);
        previousWorkingFolder.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    /** Runs one call, pumping the message loop until its completion; false after 10 s. */
    bool completesInTime (const juce::String& function, const Args& args)
    {
        // The counter is shared with the callback so a completion arriving after the 10 s timeout
        // still writes to live memory.
        auto completions = std::make_shared<int> (0);
        gateway->invoke (function, args, [completions] (juce::var) { ++*completions; });
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (*completions == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // A call that completes twice fails here even when the first completion came in time.
        EXPECT_LE (*completions, 1) << function;
        return *completions == 1;
    }
};

TEST_F (BadInputSweep, EveryCommandAnswersAndAudioKeepsRunning)
{
    // Audio is checked only when a JACK server answers and the studio actually opened output
    // channels.
    const bool withAudio = jackReachable() && studio->getNumOutputChannels() > 0;
    const auto sets = badArgumentSets (folder);
    // The folders are listed before any command runs, so the comparison at the end reports only
    // entries the sweep created.
    const auto entriesBefore = entriesOutsideTemp (previousWorkingFolder);

    std::vector<std::pair<juce::String, juce::String>> calls; // native function, qor_call name
    // qor_call is swept through the table names below, each with its command name first and the
    // bad set nested as an array. Every other native function gets the bad set as its own
    // arguments.
    for (const auto& function : qorbridge::NativeGateway::functionNames())
        if (function != "qor_call")
            calls.emplace_back (function, juce::String());
    for (const auto& name : qorbridge::studioCommandNames())
        calls.emplace_back ("qor_call", name);
    for (const auto& name : qorbridge::dawCommandNames())
        calls.emplace_back ("qor_call", name);
    // The two file-dialog names are sent through qor_call as well, and an unknown name exercises
    // the unhandled path.
    for (const auto* name : { "qor_pick_audio", "qor_save_file", "noSuchCommand" })
        calls.emplace_back ("qor_call", name);

    for (const auto& [function, name] : calls)
    {
        for (const auto& args : sets)
        {
            const auto callArgs = name.isEmpty() ? args : Args { name, juce::var (args) };
            ASSERT_TRUE (completesInTime (function, callArgs))
                << function << " " << name << " " << juce::JSON::toString (juce::var (args), true).substring (0, 80);
        }

        if (withAudio)
        {
            // The counters are snapshotted after the whole argument sweep for this call, so the
            // audio checks that follow cover every command.
            const int before = callbackCount (*studio), dawBefore = daw->getCallbackCount();
            const auto deadline = juce::Time::getMillisecondCounter() + 3000;
            // Waits up to 3 s for both counters to advance by at least two. A callback that was
            // merely in progress at the snapshot therefore does not count as still running.
            while ((callbackCount (*studio) <= before + 1 || daw->getCallbackCount() <= dawBefore + 1)
                   && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            EXPECT_GT (callbackCount (*studio), before + 1) << "audio stopped after " << function << " " << name
                                                            << ": " << studio->getEngineLogText();
            EXPECT_GT (daw->getCallbackCount(), dawBefore + 1) << "timeline audio stopped after " << function << " " << name
                                                               << ": " << daw->getLastLoadLog();
        }
    }

    // Recordings the sweep left running are completed, as at shutdown, before the folders are
    // compared.
    daw->stopMasterRecording();
    for (int slot = 0; slot < DawEngine::numSlots; ++slot)
        daw->stopAudioRecording (slot);
    // Any entry in those folders that was not there before the sweep is reported by its path.
    for (const auto& path : entriesOutsideTemp (previousWorkingFolder))
        EXPECT_TRUE (entriesBefore.count (path) != 0) << "new: " << path;
    expectSystemFilesIntact();
}
} // namespace
