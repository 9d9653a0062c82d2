#include "bridge/ArgCoercion.h"

#include <cmath>
#include <limits>

namespace qorbridge
{
namespace
{
bool present (const juce::Array<juce::var>& args, int index) { return index >= 0 && index < args.size(); }

// A double converted to int outside the int range is undefined behaviour (in practice INT_MIN for
// 1e308), so out-of-range values saturate and NaN, which names no number, takes the default.
int saturatingInt (double value, int fallback)
{
    if (std::isnan (value))
        return fallback;
    if (value >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int> (value);
}
} // namespace

int argInt (const juce::Array<juce::var>& args, int index, int fallback)
{
    if (! present (args, index))
        return fallback;

    const auto& value = args.getReference (index);

    if (value.isInt())
        return static_cast<int> (value);
    if (value.isInt64())
        return static_cast<int> (juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                            static_cast<juce::int64> (value)));
    // Strings, doubles and booleans go through double so that "1e308" saturates like 1e308 does.
    return saturatingInt (static_cast<double> (value), fallback);
}

juce::String argStr (const juce::Array<juce::var>& args, int index)
{
    return present (args, index) ? args.getReference (index).toString() : juce::String();
}

// Infinite or NaN levels and times would poison every sample they touch: they take the default.
double argDouble (const juce::Array<juce::var>& args, int index, double fallback)
{
    if (! present (args, index))
        return fallback;
    const auto value = static_cast<double> (args.getReference (index));
    return std::isfinite (value) ? value : fallback;
}

float argFloat (const juce::Array<juce::var>& args, int index, float fallback)
{
    const auto value = argDouble (args, index, static_cast<double> (fallback));
    const auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (juce::jlimit (-largest, largest, value));
}

bool argBool (const juce::Array<juce::var>& args, int index, bool fallback)
{
    return present (args, index) ? static_cast<bool> (args.getReference (index)) : fallback;
}
} // namespace qorbridge
