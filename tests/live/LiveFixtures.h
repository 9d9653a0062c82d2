// Helpers of the live engine tests: a fake audio device that drives the studio callback block by
// block at a fixed rate, generated sine instruments and generated MIDI loops.
#pragma once

#include "studio/StudioEngine.h"

#include <functional>
#include <memory>
#include <vector>

namespace livetest
{
/** A fresh folder under the temporary folder, deleted with the object. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File folder;
};

/** Writes `<folder>/<name>.sfz` playing a sine of frequencyHz at key 69 over every key, with a
    sharp attack, from a mono WAV of the given length and amplitude. */
juce::File writeSineInstrument (const juce::File& folder, const juce::String& name, double frequencyHz,
                                double seconds = 4.0, float amplitude = 0.25f);

struct Note
{
    double beat;
    double lengthBeats;
    int key = 69;
    int velocity = 100;
};

/** Writes a one-track MIDI file with a tempo event and the notes on MIDI channel `midiChannel`;
    `endBeat` (when above 0) places an end-of-track there. */
juce::File writeMidiLoop (const juce::File& file, const std::vector<Note>& notes, double bpm = 120.0,
                          int midiChannel = 1, double endBeat = 0.0);

/** The studio engine on a fake device: rate, block size and optional inputs fixed by the test. */
class LiveRig
{
public:
    explicit LiveRig (double rate = 44100.0, int blockSize = 512, int numInputs = 0);
    ~LiveRig();

    /** Announces the device and runs one idle block, as a device that has just started. */
    void start();
    /** One callback. */
    void block();
    /** Runs whole blocks covering at least numSamples; returns the left output. */
    std::vector<float> render (int numSamples);
    /** Runs blocks until `condition` holds (checked after each block) or maxSamples elapse;
        returns the samples rendered before the condition held, or -1. */
    int renderUntil (const std::function<bool()>& condition, int maxSamples);

    /** Loads an instrument synchronously into a channel. */
    void loadInstrument (int channel, const juce::File& sfz);
    /** Loads a MIDI loop into a pad and waits until it is in place. */
    void loadLoop (int channel, int pad, const juce::File& midi, const juce::String& name = "loop");

    double rate;
    int blockSize;
    std::unique_ptr<StudioEngine> engine;
    juce::AudioBuffer<float> outputs { 2, 0 };
    juce::AudioBuffer<float> inputs;
    /** Fills input channel `channel` for the next block; absent means silence. */
    std::function<void (int channel, float* data, int numSamples)> inputSource;
    std::vector<float> rightChannel;

private:
    std::unique_ptr<juce::AudioIODevice> device;
};

/** Reference seconds at 120 BPM to samples. */
inline int refSecondsToSamples (double seconds, double rate) { return (int) std::lround (seconds * rate); }
} // namespace livetest
