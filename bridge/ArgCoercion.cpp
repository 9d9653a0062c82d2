#include "bridge/ArgCoercion.h"

namespace qorbridge
{
namespace
{
bool present (const juce::Array<juce::var>& args, int index) { return index >= 0 && index < args.size(); }
} // namespace

int argInt (const juce::Array<juce::var>& args, int index, int fallback)
{
    return present (args, index) ? static_cast<int> (args.getReference (index)) : fallback;
}

juce::String argStr (const juce::Array<juce::var>& args, int index)
{
    return present (args, index) ? args.getReference (index).toString() : juce::String();
}

double argDouble (const juce::Array<juce::var>& args, int index, double fallback)
{
    return present (args, index) ? static_cast<double> (args.getReference (index)) : fallback;
}

float argFloat (const juce::Array<juce::var>& args, int index, float fallback)
{
    return present (args, index) ? static_cast<float> (static_cast<double> (args.getReference (index))) : fallback;
}

bool argBool (const juce::Array<juce::var>& args, int index, bool fallback)
{
    return present (args, index) ? static_cast<bool> (args.getReference (index)) : fallback;
}
} // namespace qorbridge
