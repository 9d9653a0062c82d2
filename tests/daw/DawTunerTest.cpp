// The timeline tuner: it hears the pitch of the input it listens to, nothing on any other input
// or while off, forgets its reading when turned off or on again, and feeds the detector without
// allocating.
#include "DawTimelineRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
using dawtest::TimelineRig;

/** A rig with two inputs: a sine of `hz` on input 1, silence on input 0. */
struct TunerRig
{
    explicit TunerRig (double hz)
    {
        rig.start();
        rig.inputSource = [this, hz] (int channel, float* data, int n) {
            if (channel != 1)
                return; // the rig has cleared input 0
            for (int i = 0; i < n; ++i, ++sample)
                data[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) sample / 48000.0);
        };
    }

    double listen (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            rig.block();
        return rig.engine->getTunerFrequency();
    }

    TimelineRig rig { 512, 2 };
    juce::int64 sample = 0;
};

TEST (DawTuner, HearsOnlyTheInputItListensToAndOnlyWhileOn)
{
    struct Case
    {
        bool active;
        int input;
        double hz, expected;
    };
    const Case cases[] = {
        { true, 1, 440.0, 440.0 },
        { true, 1, 110.0, 110.0 },
        { true, 0, 440.0, 0.0 },   // a silent input: no pitch
        { true, 2, 440.0, 0.0 },   // beyond the device's inputs
        { true, -1, 440.0, 0.0 },
        { false, 1, 440.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        TunerRig tuner (c.hz);
        tuner.rig.engine->setTunerActive (c.active, c.input);
        EXPECT_NEAR (tuner.listen (60), c.expected, c.expected * 0.01) << c.input << " " << c.hz << " " << c.active;
    }
}

TEST (DawTuner, TurningOffOrOnAgainForgetsTheLastReading)
{
    TunerRig tuner (440.0);
    tuner.rig.engine->setTunerActive (true, 1);
    ASSERT_NEAR (tuner.listen (60), 440.0, 4.0);

    tuner.rig.engine->setTunerActive (false, 1);
    EXPECT_EQ (tuner.rig.engine->getTunerFrequency(), 0.0);

    tuner.rig.engine->setTunerActive (true, 0);
    EXPECT_EQ (tuner.rig.engine->getTunerFrequency(), 0.0);
    EXPECT_EQ (tuner.listen (60), 0.0) << "input 0 is silent";
}

TEST (DawTuner, FeedingTheDetectorNeverAllocates)
{
    TunerRig tuner (220.0);
    tuner.rig.engine->setTunerActive (true, 1);
    tuner.listen (4);
    tuner.rig.left.reserve (tuner.rig.left.size() + 200 * 512);
    tuner.rig.right.reserve (tuner.rig.right.size() + 200 * 512);

    testsupport::ScopedAllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        tuner.rig.block();
    EXPECT_EQ (counter.stop(), 0u);
    EXPECT_EQ (testsupport::freesWhileArmed(), 0u);
    EXPECT_NEAR (tuner.rig.engine->getTunerFrequency(), 220.0, 2.2);
}
} // namespace
