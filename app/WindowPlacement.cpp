/*
 * Keeps the window bounds as a JSON object of x, y, width and height, and decides at start-up
 * between those bounds and full screen.
 */
#include "app/WindowPlacement.h"

#include "bridge/QorPaths.h"

namespace windowplacement
{
namespace
{
constexpr int smallestSide = 200;
}

juce::File defaultFile()
{
    return qorfs::documentsDir().getChildFile ("window.json");
}

std::optional<juce::Rectangle<int>> read (const juce::File& file)
{
    // A missing file loads as empty text, which parses to no object, so read returns nothing.
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;
    const auto number = [object] (const char* name) -> std::optional<int> {
        const auto value = object->getProperty (name);
        if (! (value.isInt() || value.isInt64() || value.isDouble()))
            return std::nullopt;
        // Any JSON number is accepted, clamped to ±100000 and truncated: 1e9 gives 100000, 250.7
        // gives 250.
        return static_cast<int> (juce::jlimit (-100000.0, 100000.0, static_cast<double> (value)));
    };
    const auto x = number ("x"), y = number ("y"), width = number ("width"), height = number ("height");
    // All four keys must be numbers, and a width or height under 200 rejects the whole placement.
    if (! x || ! y || ! width || ! height || *width < smallestSide || *height < smallestSide)
        return std::nullopt;
    return juce::Rectangle<int> (*x, *y, *width, *height);
}

void write (const juce::File& file, juce::Rectangle<int> bounds)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("x", bounds.getX());
    object->setProperty ("y", bounds.getY());
    object->setProperty ("width", bounds.getWidth());
    object->setProperty ("height", bounds.getHeight());
    juce::TemporaryFile temporary (file);
    // When writing the temporary fails, the previous file stays as it was.
    if (temporary.getFile().replaceWithText (juce::JSON::toString (juce::var (object)) + "\n"))
        temporary.overwriteTargetFileWithTemporary();
}

void apply (juce::ResizableWindow& window, std::optional<juce::Rectangle<int>> kept, juce::Rectangle<int> screen)
{
    // An empty screen rectangle, such as when no primary display is found, also means full screen.
    if (! kept || kept->contains (screen) || screen.isEmpty())
    {
        window.setFullScreen (true);
        return;
    }
    // Moves the bounds onto the screen and shrinks any side larger than the screen, so a window at
    // x 3000 on a 1920-wide screen lands at its right edge.
    window.setBounds (kept->constrainedWithin (screen));
}
} // namespace windowplacement
