// The studio engine on a real audio device: start-up on the JACK dummy server (rate, channel
// counts, hardware report, device lists, callback rate), routing, and start-up without any device.
#include "StudioFixtures.h"

#include "studio/StudioStartup.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
// The literals below hold non-ASCII text, so they are decoded explicitly as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A successful start-up must leave exactly this line as the last log text.
const juce::String readyLine = utf8 ("✅ QOR Engine Ready (Desktop — saida estereo, entradas via Studio I/O).");
// On failure, the log line starts with this prefix and continues with a reason.
const juce::String failurePrefix = utf8 ("❌ Desktop: falha ao abrir a saida de audio: ");

// Each test is skipped when no JACK server answers. Otherwise a fresh engine is started on it.
struct StudioOnJack : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio;

    void SetUp() override
    {
        if (! studiotest::jackServerReachable())
            GTEST_SKIP() << "no JACK server reachable (start `jackd --no-realtime -d dummy -r 48000 -p 1024`)";
        startStudioEngine (studio);
    }

    /** Callbacks per second over about one second of real time. */
    double measuredCallbackRate()
    {
        const int c0 = studio->getAudioCycles();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (1200);
        const int c1 = studio->getAudioCycles();
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        // Rate = cycles ÷ elapsed seconds. For example, 56 cycles over 1.2 s give 46.7 per second.
        // Both ends are measured rather than assuming the sleep lasted 1200 ms.
        const double rate = (c1 - c0) / ((t1 - t0) / 1000.0);
        // The rate is also stored in the test report's properties, so it can be read when the
        // check fails.
        RecordProperty ("callbacksPerSecond", juce::String (rate, 2).toStdString());
        return rate;
    }
};

TEST_F (StudioOnJack, StartUpOpensTheDefaultOutputOnly)
{
    EXPECT_EQ (studio->getEngineLogText(), readyLine);
    ASSERT_NE (studio->getDeviceHost().manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (studio->getNumInputChannels(), 0) << "inputs open only on demand";
    EXPECT_EQ (studio->getNumOutputChannels(), 1) << "one stereo pair";
    EXPECT_EQ (studio->getCurrentInputName(), "System Default");
    EXPECT_EQ (studio->getSampleRate(), 48000.0);

    const auto info = studio->getHardwareInfo();
    EXPECT_EQ ((double) info["sampleRate"], 48000.0);
    // This matches the `-p 1024` period of the jackd command named in the skip message.
    EXPECT_EQ ((int) info["bufferSize"], 1024);
    EXPECT_GT ((int) info["bitDepth"], 0);
    EXPECT_EQ ((int) info["numInputs"], 0);
    EXPECT_EQ ((int) info["numOutputs"], 1);
    // Both the "numInputs"/"numOutputs" keys and the shorter "inputs"/"outputs" keys must give the
    // same counts.
    EXPECT_EQ ((int) info["inputs"], 0);
    EXPECT_EQ ((int) info["outputs"], 1);
    EXPECT_EQ (info["outputName"].toString(), studio->getCurrentOutputName());
    EXPECT_EQ (info["inputName"].toString(), "System Default");

    const auto log = studio->getEngineLog();
    EXPECT_TRUE (log.contains ("Sample Rate Real: 48000")) << log;
    EXPECT_TRUE (log.contains ("Buffer Size: 1024 samples")) << log;
}

TEST_F (StudioOnJack, DeviceListsNameTheOpenDeviceAndSkipFilteredNames)
{
    // `false` lists output devices and `true` lists input devices.
    const auto outputs = studio->getAvailableDevices (false);
    ASSERT_FALSE (outputs.isEmpty());
    // The device that start-up actually opened must be one of the names offered.
    EXPECT_TRUE (outputs.contains (studio->getDeviceHost().manager.getAudioDeviceSetup().outputDeviceName)) << outputs.joinIntoString (",");
    for (const auto& list : { outputs, studio->getAvailableDevices (true) })
        for (const auto& name : list)
        {
            // Any name containing these words, in any case, is kept out of both lists.
            EXPECT_FALSE (name.containsIgnoreCase ("fm")) << name;
            EXPECT_FALSE (name.containsIgnoreCase ("telephony")) << name;
            EXPECT_FALSE (name.containsIgnoreCase ("System Default")) << name;
        }
}

TEST_F (StudioOnJack, CallbackRunsAtTheDeviceRate)
{
    // 48000 / 1024 blocks per second; the dummy backend may drop a few.
    EXPECT_NEAR (measuredCallbackRate(), 48000.0 / 1024.0, 48000.0 / 1024.0 * 0.05);
}

TEST_F (StudioOnJack, OutputOnlyRoutingReopensTheDefaultOutput)
{
    // An input of "None" asks for the output only, so the device reopens with no inputs.
    studio->setAudioRouting ("None", "System Default");
    EXPECT_EQ (studio->getEngineLogText(), utf8 ("✅ Saída-only ativa (playback)."));
    ASSERT_NE (studio->getDeviceHost().manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (studio->getNumInputChannels(), 0);
    EXPECT_EQ (studio->getNumOutputChannels(), 1);
    EXPECT_NEAR (measuredCallbackRate(), 48000.0 / 1024.0, 48000.0 / 1024.0 * 0.05) << "the engine is the callback again";
}

TEST_F (StudioOnJack, UnknownOutputFallsBackToTheSystemDefault)
{
    // An empty input name behaves like "None", and an output name the device list lacks still ends
    // with a device open.
    studio->setAudioRouting ("", "No Such Card");
    EXPECT_EQ (studio->getEngineLogText(), utf8 ("✅ Saída-only ativa (playback)."));
    EXPECT_NE (studio->getDeviceHost().manager.getCurrentAudioDevice(), nullptr);
}

TEST_F (StudioOnJack, InputRoutingOpensTheInputsTheDeviceHas)
{
    const auto inputs = studio->getAvailableDevices (true);
    // A dummy server may expose no capture ports, in which case there is nothing to route.
    if (inputs.isEmpty())
        GTEST_SKIP() << "the JACK server offers no capture ports";

    studio->setAudioRouting (inputs[0], "System Default");
    const int opened = studio->getNumInputChannels();
    ASSERT_GT (opened, 0) << studio->getEngineLogText();
    // The number in the log line must equal the count of inputs that were actually opened.
    EXPECT_EQ (studio->getEngineLogText(), utf8 ("✅ Audio Discrete Mode Active — ") + juce::String (opened)
                                               + utf8 (" entrada(s) real(is) detectada(s)."));
    EXPECT_EQ ((int) studio->getHardwareInfo()["numInputs"], opened);
    // Only a floor is checked here, looser than the ±5 % band used for output-only routing.
    EXPECT_GT (measuredCallbackRate(), 40.0);
}

// Start-up with no reachable audio device at all: no JACK server under this name and no ALSA card.
struct ScopedEnvironment
{
    // The old value is copied into a string because later setenv calls may overwrite the storage
    // that getenv returned.
    ScopedEnvironment (const char* name, const char* value) : key (name)
    {
        if (const char* old = std::getenv (name))
            previous = old, hadValue = true;
        setenv (name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (key, previous.c_str(), 1);
        else
            unsetenv (key);
    }
    // Only the pointer is kept, so the name passed in must outlive this object. String literals
    // do.
    const char* key;
    std::string previous;
    bool hadValue = false;
};

TEST (StudioWithoutDevice, StartUpReportsTheFailureInsteadOfReady)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // A server name that does not exist, together with no autostart, keeps JACK from opening
    // anything.
    ScopedEnvironment server ("JACK_DEFAULT_SERVER", "halvorin-no-such-server");
    ScopedEnvironment noStart ("JACK_NO_START_SERVER", "1");
    // The variables are set before this check, and their destructors restore them even when the
    // test is skipped.
    if (juce::File ("/proc/asound/cards").existsAsFile())
        GTEST_SKIP() << "this machine has an ALSA sound card, so an output always opens";

    std::unique_ptr<StudioEngine> studio;
    startStudioEngine (studio);

    // The engine is still constructed when no output opens.
    ASSERT_NE (studio, nullptr);
    EXPECT_EQ (studio->getDeviceHost().manager.getCurrentAudioDevice(), nullptr);
    const auto log = studio->getEngineLogText();
    EXPECT_TRUE (log.startsWith (failurePrefix)) << log;
    EXPECT_GT (log.length(), failurePrefix.length()) << "the line names a reason";
    EXPECT_EQ (studio->getNumOutputChannels(), 0);
    // The hardware report reads 0 for bit depth when no device is open.
    EXPECT_EQ ((int) studio->getHardwareInfo()["bitDepth"], 0);

    // Routing cannot open anything either, and says so.
    studio->setAudioRouting ("None", "System Default");
    EXPECT_TRUE (studio->getEngineLogText().startsWith (utf8 ("❌ Falha ao abrir saída: "))) << studio->getEngineLogText();

    // The engine keeps working on state without a device.
    studio->setChannelVolume (5, 0.5f);
    // Channel state is still kept and read back while no device runs.
    EXPECT_EQ (studio->getChannelVolume (5), 0.5f);
}
} // namespace
