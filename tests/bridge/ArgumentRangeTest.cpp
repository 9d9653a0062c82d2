// Arguments outside the range of the type a command reads: numbers beyond the int range, NaN and
// infinities, and a command that does arithmetic on the largest int it can be given.
#include "bridge/ArgCoercion.h"
#include "bridge/CommandTables.h"
#include "studio/StudioEngine.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using Args = juce::Array<juce::var>;
// The limits are named once so the cases below can spell out which end of int a value is expected
// to land on.
constexpr int intMax = std::numeric_limits<int>::max();
constexpr int intMin = std::numeric_limits<int>::min();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Each case is read at index 0 with -7 as the default. Values past either end of int clamp to that
// end, whether they come as doubles, infinities, 64-bit ints or numeric text. Fractions truncate
// toward zero, so -1.5 gives -1 and 127.9 gives 127. Only NaN gives -7, and since -7 is no clamp
// result, the default is clearly the value that was taken.
TEST (ArgumentRange, IntsSaturateAndNaNTakesTheDefault)
{
    struct Case { juce::var value; int expected; };
    const Case cases[] = {
        { 1e308, intMax },
        { -1e308, intMin },
        { 2147483648.0, intMax },
        { -2147483649.0, intMin },
        { 2147483647.0, intMax },
        { inf, intMax },
        { -inf, intMin },
        { nan, -7 },
        { (juce::int64) 1 << 40, intMax },
        { -((juce::int64) 1 << 40), intMin },
        { "1e308", intMax },
        { "-99999999999999", intMin },
        { intMax, intMax },
        { intMin, intMin },
        { -1.5, -1 },
        { 127.9, 127 },
    };

    // The var's text goes into the failure message so a failing case can be told apart from the
    // other fifteen.
    for (const auto& c : cases)
        EXPECT_EQ (qorbridge::argInt (Args { c.value }, 0, -7), c.expected) << c.value.toString();
}

TEST (ArgumentRange, LevelsThatAreNoNumberTakeTheDefault)
{
    // Indices 0 to 2 hold NaN and the two infinities, which both readers replace with the default.
    // Indices 3 and 4 are finite but beyond float, so argFloat is expected to clamp them to the
    // largest float of matching sign instead of overflowing to infinity.
    const Args args { nan, inf, -inf, 1e308, -1e308, 0.25 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (qorbridge::argDouble (args, i, 0.5), 0.5) << i;
        EXPECT_EQ (qorbridge::argFloat (args, i, 0.5f), 0.5f) << i;
    }
    EXPECT_EQ (qorbridge::argFloat (args, 3, 0.0f), std::numeric_limits<float>::max());
    EXPECT_EQ (qorbridge::argFloat (args, 4, 0.0f), -std::numeric_limits<float>::max());
    EXPECT_EQ (qorbridge::argDouble (args, 5, 0.0), 0.25);
}

TEST (ArgumentRange, InputChannelLogCountsPastTheLargestInt)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto engine = std::make_unique<StudioEngine>();

    // The log is expected to show the channel plus one, computed wide enough that intMax shows
    // 2147483648 instead of wrapping. intMin shows -2147483647, ±1e308 first clamp to those ends,
    // and 3 shows 4.
    struct Case { juce::var channel; const char* shown; };
    const Case cases[] = {
        { intMax, "2147483648" },
        { 1e308, "2147483648" },
        { intMin, "-2147483647" },
        { -1e308, "-2147483647" },
        { 3, "4" },
    };

    for (const auto& c : cases)
    {
        bool handled = false;
        qorbridge::dispatchQorCall (*engine, "setActiveInputChannel", Args { c.channel }, handled);
        // The loop stops at once if the command is not found, because checking the log afterwards
        // would be meaningless.
        ASSERT_TRUE (handled);
        EXPECT_TRUE (engine->getEngineLogText().endsWith (c.shown)) << engine->getEngineLogText();
    }
}
} // namespace
