// The small reply object the page's file module expects from every file command that can fail.
#pragma once
#include <juce_core/juce_core.h>

namespace qorfs
{
/** {ok} and, only when `error` is not empty, {error}. */
juce::var okObj (bool ok, const juce::String& error = {});
} // namespace qorfs
