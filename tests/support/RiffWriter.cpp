// RIFF building blocks for tests that need binary files (SoundFonts among them).
#include "support/RiffWriter.h"

namespace testsupport::riff
{
void appendU8 (juce::MemoryBlock& block, std::uint8_t value) { block.append (&value, 1); }

void appendU16 (juce::MemoryBlock& block, std::uint16_t value)
{
    // Little-endian: 0x1234 is written as 0x34 then 0x12.
    const std::uint8_t bytes[] = { (std::uint8_t) value, (std::uint8_t) (value >> 8) };
    block.append (bytes, 2);
}

void appendU32 (juce::MemoryBlock& block, std::uint32_t value)
{
    // The low half goes first, so 0x12345678 becomes the bytes 78 56 34 12.
    appendU16 (block, (std::uint16_t) value);
    appendU16 (block, (std::uint16_t) (value >> 16));
}

void appendFixedText (juce::MemoryBlock& block, const juce::String& text, size_t width)
{
    // The field starts zero-filled, and exactly width bytes are appended whatever the text length.
    juce::MemoryBlock field (width, true);
    text.copyToUTF8 (static_cast<char*> (field.getData()), width);
    block.append (field.getData(), width);
}

juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& data)
{
    juce::MemoryBlock out;
    out.append (id, 4);
    // The size field holds the unpadded data size and the pad byte lies outside it, so 5 data
    // bytes give a 14-byte chunk.
    appendU32 (out, (std::uint32_t) data.getSize());
    out.append (data.getData(), data.getSize());
    if ((data.getSize() & 1) != 0)
        appendU8 (out, 0);
    return out;
}

juce::MemoryBlock container (const char* id, const char* form, std::initializer_list<juce::MemoryBlock> children)
{
    juce::MemoryBlock body;
    body.append (form, 4);
    for (const auto& child : children)
        body.append (child.getData(), child.getSize());
    juce::MemoryBlock out;
    out.append (id, 4);
    // The size covers the form type and the children. Children built by chunk() already carry
    // their own padding.
    appendU32 (out, (std::uint32_t) body.getSize());
    out.append (body.getData(), body.getSize());
    return out;
}
} // namespace testsupport::riff
