// Coercion of native-call argument arrays, shared by every command table.
#pragma once
#include <juce_core/juce_core.h>

namespace qorbridge
{
int argInt (const juce::Array<juce::var>& args, int index, int fallback);
juce::String argStr (const juce::Array<juce::var>& args, int index);
double argDouble (const juce::Array<juce::var>& args, int index, double fallback);
float argFloat (const juce::Array<juce::var>& args, int index, float fallback);
bool argBool (const juce::Array<juce::var>& args, int index, bool fallback);
} // namespace qorbridge
