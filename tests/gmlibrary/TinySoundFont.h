// A SoundFont written by the tests themselves: a few presets, instruments and samples, as SF2
// (16-bit PCM) or with Ogg Vorbis samples as SF3 files are.
#pragma once
#include <juce_core/juce_core.h>
#include <vector>

namespace gmtest
{
/** One generator: operator number and 16-bit amount (ranges as lo | hi << 8). */
struct Gen
{
    int op;
    int amount;
};
inline Gen range (int op, int lo, int hi) { return { op, lo | (hi << 8) }; }

struct Zone
{
    std::vector<Gen> gens; // the terminal generator (instrument or sampleID) last, when any
};

struct Preset
{
    juce::String name;
    int program = 0, bank = 0;
    std::vector<Zone> zones;
};

struct Instrument
{
    juce::String name;
    std::vector<Zone> zones;
};

struct Sample
{
    juce::String name;
    std::vector<std::int16_t> points; // PCM, or empty when oggStream is used
    juce::MemoryBlock oggStream;      // SF3: a complete Ogg Vorbis file
    int sampleRate = 48000;
    int originalPitch = 60;
    int pitchCorrection = 0;
    int loopStart = 0, loopEnd = 0; // in frames from the sample's own start
};

struct Bank
{
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
};

/** The bank as a RIFF 'sfbk' file. */
juce::MemoryBlock build (const Bank& bank);

/** PCM points of a sine of `frequency` Hz, `frames` long, at `sampleRate`, amplitude 0.5. */
std::vector<std::int16_t> sine (double frequency, int frames, int sampleRate);
/** A complete Ogg Vorbis stream of a sine. */
juce::MemoryBlock oggSine (double frequency, double seconds, int sampleRate);
} // namespace gmtest
