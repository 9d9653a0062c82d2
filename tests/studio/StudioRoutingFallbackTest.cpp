// Routing requests naming devices that do not exist, on the JACK dummy server: the engine reopens
// the device it had (or the default output), says so in its log, and its callback keeps running.
#include "StudioFixtures.h"

#include "bridge/CommandTables.h"
#include "studio/StudioStartup.h"

#include <gtest/gtest.h>

namespace
{
/** The callback count the engine reports in its diagnostic log. */
int callbackCount (StudioEngine& engine)
{
    return engine.getEngineLog().fromFirstOccurrenceOf (juce::String::fromUTF8 ("Ciclos de Áudio: "), false, false).getIntValue();
}

TEST (StudioRoutingFallback, UnknownDevicesNeverLeaveAudioStopped)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    if (! studiotest::jackServerReachable())
        GTEST_SKIP() << "no JACK server reachable (start `jackd --no-realtime -d dummy -r 48000 -p 1024`)";

    std::unique_ptr<StudioEngine> studio;
    startStudioEngine (studio);
    ASSERT_GT (studio->getNumOutputChannels(), 0) << studio->getEngineLogText();

    struct Case { const char* input; const char* output; };
    const Case cases[] = {
        { "No Such Input", "No Such Output" },
        { "No Such Input", "System Default" },
        { "", "No Such Output" },
        { "../../dev/zero", "" },
        { "None", "\x01\x02" },
    };

    for (const auto& c : cases)
    {
        bool handled = false;
        qorbridge::dispatchQorCall (*studio, "setAudioRouting", juce::Array<juce::var> { c.input, c.output }, handled);
        ASSERT_TRUE (handled);

        EXPECT_GT (studio->getNumOutputChannels(), 0) << c.input << " / " << c.output << ": " << studio->getEngineLogText();
        const int before = callbackCount (*studio);
        EXPECT_TRUE (studiotest::waitFor ([&] { return callbackCount (*studio) > before + 2; }, 3000))
            << c.input << " / " << c.output << ": " << studio->getEngineLog();
    }

    // Both names unknown: nothing the call asked for opens, and the log names the device reopened.
    studio->setAudioRouting ("No Such Input", "No Such Output");
    EXPECT_TRUE (studio->getEngineLogText().contains (juce::String::fromUTF8 ("dispositivo anterior reaberto")))
        << studio->getEngineLogText();
}
} // namespace
