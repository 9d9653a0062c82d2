// Helpers of the audio-pad and effect-chain tests.
#include "PadAudioFixtures.h"
#include "support/FakeAudioDevice.h"

#include <cmath>
#include <thread>

namespace padtest
{
// getNonexistentChildFile picks a name that does not exist yet, adding a number when needed, so a
// folder left over from an earlier run or one made by a parallel test is never reused.
TempFolder::TempFolder()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("halvorin-padaudio-test", "", false);
    folder.createDirectory();
}

// Deleting recursively removes every WAV written into the folder along with the folder itself.
TempFolder::~TempFolder() { folder.deleteRecursively(); }

juce::File writeWav (const juce::File& file, int numSamples, const std::function<float (int)>& shape)
{
    // Deleted first because a FileOutputStream on an existing file writes from its end, so
    // rewriting the same name would otherwise append to the old data.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, shape (i));

    juce::WavAudioFormat wav;
    // The writer takes the output stream, and the unique_ptr destroys it before the function
    // returns, which flushes it and finishes the WAV header; only then is the returned file
    // complete.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

namespace
{
// At 44100 Hz one 1 kHz cycle lasts 44.1 samples; the 0.5 amplitude gives an RMS of 0.5/√2 ≈
// 0.354.
float sine (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate); }
} // namespace

juce::File writeBurst (const juce::File& folder, const juce::String& name, int at)
{
    // 441 samples are 10 ms. The sine's phase restarts at `at`, so with at = 22050 the burst
    // covers samples 22050 to 22490 and starts from zero.
    return writeWav (folder.getChildFile (name + ".wav"), (int) rate,
                     [at] (int i) { return i >= at && i < at + 441 ? sine (i - at) : 0.0f; });
}

juce::File writeSine (const juce::File& folder, const juce::String& name)
{
    return writeWav (folder.getChildFile (name + ".wav"), (int) rate, sine);
}

juce::File writeRamp (const juce::File& folder, const juce::String& name)
{
    // Sample 0 is 0.1 and sample 44099 is just under 0.9, so a value v read back gives its
    // position as (v − 0.1) × 44100 / 0.8.
    return writeWav (folder.getChildFile (name + ".wav"), (int) rate,
                     [] (int i) { return 0.1f + 0.8f * (float) i / (float) rate; });
}

std::unique_ptr<StudioEngine> makeEngine (int blockSize)
{
    auto engine = std::make_unique<StudioEngine>();
    // The fake device is local and goes out of scope on return; the engine is only told that a
    // device with this rate and block size started.
    testsupport::FakeAudioDevice device (rate, blockSize);
    engine->audioDeviceAboutToStart (&device);
    return engine;
}

void loadAndSettle (StudioEngine& engine, int channel, int pad, const juce::File& file)
{
    // No readiness check: a fixed 300 ms sleep is all that lets the disk reader buffer the file.
    engine.loadPadAudioFile (channel, pad, file.getFullPathName());
    // The disk thread reads the whole 1-second file ahead; give it time to do so.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
}

Stereo renderPlayer (LivePadAudioPlayer& player, int numBlocks, int blockSize)
{
    Stereo out;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        // Cleared on every pass so each block starts silent, as a fresh device buffer would; the
        // output grows by blockSize samples per block.
        block.clear();
        player.renderNextBlock (block, blockSize, rate);
        out.left.insert (out.left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        out.right.insert (out.right.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
    }
    return out;
}

Stereo renderChannelPads (StudioEngine& engine, int channel, int numBlocks, int blockSize)
{
    Stereo out;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();
        engine.renderChannelPads (channel, block, blockSize);
        out.left.insert (out.left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        out.right.insert (out.right.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
    }
    return out;
}

// Polls at most timeoutMs / 10 times. The final check after the loop lets a condition that became
// true during the last sleep still count, so false means it was false at the very end.
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return condition();
}
} // namespace padtest
