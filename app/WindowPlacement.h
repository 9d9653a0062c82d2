// The window's place and size kept between runs in the program's data folder (window.json). A
// window that covered its screen comes back covering it; a kept place that no longer fits the
// screens (a monitor was removed, the file was edited) is pulled onto the screen.
#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace windowplacement
{
/** The data folder's window.json. */
juce::File defaultFile();

/** The kept bounds, or nothing when the file is missing or not a sensible size. */
std::optional<juce::Rectangle<int>> read (const juce::File& file);

/** Written whole: a temporary sibling renamed over the file. */
void write (const juce::File& file, juce::Rectangle<int> bounds);

/** Places `window` at `kept` within `screen`, or full screen when there is nothing kept or the
    kept bounds cover the screen. */
void apply (juce::ResizableWindow& window, std::optional<juce::Rectangle<int>> kept, juce::Rectangle<int> screen);
} // namespace windowplacement
