// Readers for single SFZ lines: opcode values, note names and the number forms opcodes use.
#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <optional>

/** Value of the opcode named by `tag` (e.g. " sample="), or "" when absent or empty. Values end at
    a blank or tab unless written in double quotes. */
juce::String getTagValue (const juce::String& line, const juce::String& tag);

/** Value of a path opcode (sample, default_path): like getTagValue, but an unquoted path runs
    over blanks to the next opcode, header or comment, or to the end of the line. A known
    extension followed by a blank still ends it there. */
juce::String getPathValue (const juce::String& line, const juce::String& tag);

/** MIDI note number of a token such as "c#4", "Eb-1" or "60", or -1 when it is not a note. */
int getMidiNoteFromToken (const juce::String& token);

namespace sfznumbers
{
/** atoi semantics: leading white space and sign, then digits; no digits gives 0. */
int readInteger (const juce::String& text);
/** The leading decimal number of the text, 0 when there is none. */
double readDecimal (const juce::String& text);
} // namespace sfznumbers

namespace sfztext
{
/** text with every occurrence of target replaced, left to right, in one pass over its UTF-8 bytes
    (juce::String::replace copies the whole text at each occurrence, which an instrument line with
    thousands of them turns into minutes); nothing when the result would pass maxBytes. */
std::optional<juce::String> replacedWithin (const juce::String& text, const juce::String& target,
                                            const juce::String& replacement,
                                            std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
} // namespace sfztext
