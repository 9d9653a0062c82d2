// Building RIFF files in memory for tests: little-endian fields, chunks and LIST/RIFF containers.
#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>
#include <initializer_list>

namespace testsupport::riff
{
void appendU8 (juce::MemoryBlock& block, std::uint8_t value);
void appendU16 (juce::MemoryBlock& block, std::uint16_t value);
void appendU32 (juce::MemoryBlock& block, std::uint32_t value);
/** `text` in a zero-padded field of `width` bytes (cut to width − 1 characters). */
void appendFixedText (juce::MemoryBlock& block, const juce::String& text, size_t width);

/** A chunk: four-character id, 32-bit size, the data and a pad byte when the size is odd. */
juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& data);
/** A container chunk ("RIFF" or "LIST") of form type `form` holding the given chunks. */
juce::MemoryBlock container (const char* id, const char* form, std::initializer_list<juce::MemoryBlock> children);
} // namespace testsupport::riff
