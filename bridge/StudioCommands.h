// The studio command table's row names (for tests that sweep every command) and its one outside
// effect: opening a link from the page in the system's default handler, behind a replaceable
// launcher so tests can watch it without starting a browser.
#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace qorbridge
{
/** Every command name of the studio table, in the order they are compared. */
juce::StringArray studioCommandNames();

/** Hands an address to the system's default handler. */
using ExternalLauncher = void (*) (const juce::URL& address);

/** Installs the launcher "qor_open_external" uses and returns the one it replaces. */
ExternalLauncher setExternalLauncher (ExternalLauncher launcher);

/** The address to open for a text from the page, or nothing when it must not be opened: only
    http, https and mailto links, and none the system's shell hand-off could misread. */
std::optional<juce::URL> safeExternalAddress (const juce::String& text);
} // namespace qorbridge
