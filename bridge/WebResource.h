// A file served to the page: its bytes and MIME type.
#pragma once
#include <juce_core/juce_core.h>
#include <cstddef>
#include <vector>

namespace qorweb
{
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};
} // namespace qorweb
