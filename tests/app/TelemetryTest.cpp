// The telemetry tick: the held level and its decay, when the timeline status and the hardware
// snapshot are sent, and the exact keys of the events a real studio engine without a device gives.
#include "bridge/Telemetry.h"
#include "bridge/TelemetrySource.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using qorbridge::Telemetry;

// One sent event, tagged with the tick number that sent it.
struct SentEvent
{
    int tick;
    juce::String name;
    juce::var payload;
};

/** Engines as plain values the test sets before each tick. */
struct FakeSource final : qorbridge::TelemetrySource
{
    // False makes the fake report no studio engine.
    bool studio = true;
    float level = 0.0f;
    // No value means no timeline engine.
    std::optional<juce::String> status;
    // Counts calls to hardware(), so the test can check that the device lists are only built when
    // sent.
    int hardwareBuilt = 0;

    bool hasStudio() override { return studio; }
    float inputLevel() override { return level; }
    bool isArmed() override { return false; }
    std::optional<qorbridge::OpenDeviceFacts> openDevice() override { return std::nullopt; }
    std::optional<juce::String> dawStatus() override { return status; }
    juce::var hardware() override
    {
        ++hardwareBuilt;
        return juce::var (new juce::DynamicObject());
    }
};

/** Runs ticks and keeps every event with the (1-based) tick that sent it. */
struct TickRig
{
    Telemetry telemetry;
    FakeSource source;
    std::vector<SentEvent> sent;
    int ticks = 0;

    void tick()
    {
        // Incremented before the tick, so the events it sends are tagged starting from 1.
        ++ticks;
        telemetry.tick (source, [this] (const juce::Identifier& name, const juce::var& payload) {
            sent.push_back ({ ticks, name.toString(), payload });
        });
    }

    std::vector<int> ticksOf (const juce::String& name) const
    {
        std::vector<int> result;
        for (const auto& event : sent)
            if (event.name == name)
                result.push_back (event.tick);
        return result;
    }

    std::vector<double> levels() const
    {
        std::vector<double> result;
        for (const auto& event : sent)
            if (event.name == "qor_telemetry")
                result.push_back ((double) event.payload.getProperty ("level", -1.0));
        return result;
    }
};

// Returns property names in their stored order, or an empty list for any value that is not an
// object.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.add (property.name.toString());
    return keys;
}

TEST (Telemetry, HeldLevelFallsByAFifthATickUntilAHigherInputReplacesIt)
{
    struct Case
    {
        const char* what;
        std::vector<float> inputs;
        std::vector<double> levels;
    };
    // Each tick the held level is multiplied by 0.8 and only rises for a higher input. For example
    // 1.0 becomes 0.8, then 0.64, then 0.512. A 0.7 input under 0.8 is hidden, a 0.9 input over
    // 0.4 replaces it, and 0.9 × 0.8 = 0.72 is still above 0.1.
    const Case cases[] = {
        { "a peak then silence", { 1.0f, 0.0f, 0.0f, 0.0f }, { 1.0, 0.8, 0.64, 0.512 } },
        { "a lower input under the decay is hidden", { 1.0f, 0.7f, 0.2f }, { 1.0, 0.8, 0.64 } },
        { "a higher input replaces the held peak", { 0.5f, 0.0f, 0.9f, 0.1f }, { 0.5, 0.4, 0.9, 0.72 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TickRig rig;
        for (auto input : c.inputs)
        {
            rig.source.level = input;
            rig.tick();
        }
        const auto levels = rig.levels();
        ASSERT_EQ (levels.size(), c.levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR (levels[i], c.levels[i], 1.0e-6) << "tick " << i + 1;
    }
}

TEST (Telemetry, StatusIsSentWhenItChangesAndOnEveryTenthUnchangedTick)
{
    TickRig unchanged;
    unchanged.source.status = R"({"st":0,"rev":1,"tr":[]})";
    for (int i = 0; i < 25; ++i)
        unchanged.tick();
    // 25 unchanged ticks send the status on the first tick and then every tenth tick: ticks 1, 11
    // and 21.
    EXPECT_EQ (unchanged.ticksOf ("qor_daw_status"), (std::vector<int> { 1, 11, 21 }));
    for (const auto& event : unchanged.sent)
        if (event.name == "qor_daw_status")
            EXPECT_TRUE (event.payload.isString() && event.payload.toString() == *unchanged.source.status)
                << "the text as the engine built it";

    // A change is sent at once and the ten-tick count starts again from it.
    TickRig changing;
    for (int i = 1; i <= 30; ++i)
    {
        changing.source.status = i < 4 ? R"({"rev":1})" : R"({"rev":2})";
        changing.tick();
    }
    // The text changes at tick 4, so it is sent there at once, and the count of ten restarts from
    // it: ticks 14 and 24.
    EXPECT_EQ (changing.ticksOf ("qor_daw_status"), (std::vector<int> { 1, 4, 14, 24 }));

    TickRig noTimeline;
    for (int i = 0; i < 25; ++i)
        noTimeline.tick();
    EXPECT_TRUE (noTimeline.ticksOf ("qor_daw_status").empty()) << "no timeline engine, no status";
    // The level event still goes out on every one of the 25 ticks.
    EXPECT_EQ (noTimeline.ticksOf ("qor_telemetry").size(), 25u);
}

TEST (Telemetry, HardwareGoesWithTheFirstSixTicksThenEveryFifteenth)
{
    TickRig rig;
    for (int i = 0; i < 60; ++i)
        rig.tick();
    // Ticks 1 to 6, then every multiple of 15 up to 60 (15, 30, 45, 60), which makes 10 sends.
    EXPECT_EQ (rig.ticksOf ("qor_hardware"), (std::vector<int> { 1, 2, 3, 4, 5, 6, 15, 30, 45, 60 }));
    EXPECT_EQ (rig.source.hardwareBuilt, 10) << "the device lists are enumerated only when sent";
}

TEST (Telemetry, WithoutAStudioEngineATickSendsAndCountsNothing)
{
    TickRig rig;
    rig.source.studio = false;
    rig.source.level = 1.0f;
    rig.source.status = "{}";
    for (int i = 0; i < 20; ++i)
        rig.tick();
    // 20 ticks with no engine send nothing, even with a full input level and a status present.
    EXPECT_TRUE (rig.sent.empty());

    rig.source.studio = true;
    rig.source.level = 0.0f;
    rig.tick();
    // This is rig tick 21, but hardware goes out as on a first tick, because the ticks without an
    // engine did not advance the telemetry's own count.
    EXPECT_EQ (rig.ticksOf ("qor_hardware"), (std::vector<int> { 21 })) << "the hardware count had not started";
    // A level of 1.0 held through those ticks would have shown here as a positive value. Exactly
    // 0.0 means nothing was held.
    EXPECT_EQ (rig.levels(), (std::vector<double> { 0.0 })) << "nothing was held while there was no engine";
}

TEST (Telemetry, EventsOfAStudioEngineWithoutADeviceHoldExactlyTheirKeys)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<StudioEngine> studio = std::make_unique<StudioEngine>();
    std::shared_ptr<DawEngine> noTimeline;
    bool armed = true;
    // A real studio engine with no timeline, reported as armed.
    qorbridge::EngineTelemetrySource source (studio, noTimeline, armed);

    Telemetry telemetry;
    std::map<juce::String, juce::var> last;
    telemetry.tick (source, [&] (const juce::Identifier& name, const juce::var& payload) { last[name.toString()] = payload; });

    ASSERT_EQ (last.size(), 2u) << "telemetry and hardware; no timeline, no status";
    const auto fast = last["qor_telemetry"];
    // StringArray equality also compares order, so the keys must appear in exactly this sequence.
    EXPECT_EQ (keysOf (fast), (juce::StringArray { "level", "armed", "instrument" }));
    EXPECT_EQ ((bool) fast["armed"], true);
    EXPECT_EQ (fast["instrument"].toString(), "");

    const auto hardware = last["qor_hardware"];
    EXPECT_EQ (keysOf (hardware), (juce::StringArray { "inputName", "outputName", "sampleRate", "bufferSize", "bitDepth",
                                                       "numInputs", "numOutputs", "inputDevices", "outputDevices" }));
    // With no device open, these three counts are reported as 0.
    for (const auto* key : { "bitDepth", "numInputs", "numOutputs" })
        EXPECT_EQ ((int) hardware[key], 0) << key;
    EXPECT_TRUE (hardware["inputDevices"].isArray());
    EXPECT_TRUE (hardware["outputDevices"].isArray());
}

/** A device with a chosen number of active channels. */
class CountedDevice final : public juce::AudioIODevice
{
public:
    CountedDevice (int inputs, int outputs) : juce::AudioIODevice ("Counted", "Test"), numIn (inputs), numOut (outputs) {}
    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return range (numOut); }
    juce::BigInteger getActiveInputChannels() const override { return range (numIn); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Builds a mask with the lowest count bits set. For example 4 gives bits 0 to 3, and 0 or less
    // gives an empty mask.
    static juce::BigInteger range (int count)
    {
        juce::BigInteger bits;
        if (count > 0)
            bits.setRange (0, count, true);
        return bits;
    }
    int numIn, numOut;
};

TEST (Telemetry, HardwareCountsOutputsInStereoPairs)
{
    struct Case
    {
        int inputs, outputs, expectedInputs, expectedPairs;
    };
    // Outputs count in stereo pairs rounded up: 8 outputs are 4 pairs, 1 output is 1 pair, and
    // even 0 outputs report 1 pair. Inputs are counted one by one.
    for (const auto& c : { Case { 0, 2, 0, 1 }, Case { 4, 8, 4, 4 }, Case { 1, 1, 1, 1 }, Case { 2, 0, 2, 1 } })
    {
        CountedDevice device (c.inputs, c.outputs);
        const auto counts = qorbridge::countDevice (&device);
        EXPECT_EQ (counts.numInputs, c.expectedInputs) << c.inputs << " in";
        EXPECT_EQ (counts.numOutputs, c.expectedPairs) << c.outputs << " out";
        EXPECT_EQ (counts.bitDepth, 24);
    }
    // A null device gives zero inputs, zero outputs and zero bit depth.
    const auto none = qorbridge::countDevice (nullptr);
    EXPECT_EQ (none.numInputs + none.numOutputs + none.bitDepth, 0);
}
} // namespace
