// Helpers of the audio-pad and effect-chain tests: generated WAV files, an engine set up as if a
// fixed-rate device had started, and block-by-block rendering like the device callback does.
#pragma once

#include "studio/StudioEngine.h"

#include <functional>
#include <memory>
#include <vector>

namespace padtest
{
constexpr double rate = 44100.0;

/** A fresh folder under the temporary folder, deleted with the object. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File folder;
};

/** Writes a mono 32-bit float WAV at 44.1 kHz whose sample i is shape(i). */
juce::File writeWav (const juce::File& file, int numSamples, const std::function<float (int)>& shape);

/** 1 s: a 10 ms burst of 1 kHz at 0.5 from sample `at`, silence elsewhere. */
juce::File writeBurst (const juce::File& folder, const juce::String& name, int at = 0);
/** 1 s of a 1 kHz sine at 0.5. */
juce::File writeSine (const juce::File& folder, const juce::String& name);
/** 1 s whose value tells the position: 0.1 + 0.8 × i / 44100 (a slow ramp). */
juce::File writeRamp (const juce::File& folder, const juce::String& name);

/** Left and right output of a render. */
struct Stereo
{
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
};

/** A heap engine that believes a 44.1 kHz device with the given block size started. */
std::unique_ptr<StudioEngine> makeEngine (int blockSize = 512);

/** Loads a pad's file and waits until its disk reader has buffered it. */
void loadAndSettle (StudioEngine& engine, int channel, int pad, const juce::File& file);

/** Renders numBlocks device blocks of one player, as the callback would for a pad without effects. */
Stereo renderPlayer (LivePadAudioPlayer& player, int numBlocks, int blockSize);

/** Renders numBlocks blocks of a channel's pads and pad chains (channel buffer starts silent). */
Stereo renderChannelPads (StudioEngine& engine, int channel, int numBlocks, int blockSize);

/** Polls condition every 10 ms for up to timeoutMs. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs);
} // namespace padtest
