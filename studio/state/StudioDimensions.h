// The studio engine's fixed sizes and the array shapes its state is kept in: everything is sized
// up front so the audio thread never allocates.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>

namespace studio
{
constexpr int numChannels = 16;
constexpr int numPads = 128;
constexpr int numScenes = 128;
constexpr int numInputs = 4;
constexpr int voicesPerChannel = 32;

template <typename T> using ChannelArray = std::array<T, numChannels>;
template <typename T> using PadGrid = std::array<std::array<T, numPads>, numChannels>;
template <typename T> using InputArray = std::array<T, numInputs>;

/** What a learned controller (key: cc 0..127) or note (key: 1000 + note) does. */
struct MidiMapping
{
    juce::String type;
    int target = 0;
    int index = 0;
    juce::String param;
};
using MidiMappingTable = std::map<int, MidiMapping>;
} // namespace studio
