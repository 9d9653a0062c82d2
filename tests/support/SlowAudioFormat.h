// A WAV format that takes its time, for tests of work that must not wait for a slow disk: opening
// a file and each read of its samples sleep for as long as asked, and every open is counted.
// Register it in front of a manager's own formats with `putInFront`.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace testsupport
{
class SlowWavFormat : public juce::AudioFormat
{
public:
    /** What the test sets and reads; shared, so it outlives the manager that owns the format. */
    struct Settings
    {
        std::atomic<int> openDelayMs { 0 };
        std::atomic<int> readDelayMs { 0 };
        std::atomic<int> opened { 0 };
        /** Called after each open's delay with the number of opens so far (decoding threads). */
        std::function<void (int opened)> onOpened;
    };

    explicit SlowWavFormat (std::shared_ptr<Settings> settings);

    /** Empties manager, registers a slow format with these settings, then the program's own. */
    static void putInFront (juce::AudioFormatManager& manager, std::shared_ptr<Settings> settings);

    juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    /** Reads only. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

private:
    std::shared_ptr<Settings> settings;
    juce::WavAudioFormat wav;
};
} // namespace testsupport
