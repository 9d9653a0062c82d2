// The parts of a SoundFont 2 / SF3 bank the converter needs: presets, instruments, their zones'
// generators, sample headers and the sample data chunk, read from one file held in memory.
#pragma once
#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>
#include <vector>

namespace sf2
{
/** Generator operators by their SoundFont 2.04 numbers (only those the converter reads). */
enum Generator : int
{
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    pan = 17,
    attackVolEnv = 34,
    decayVolEnv = 36,
    sustainVolEnv = 37,
    releaseVolEnv = 38,
    instrument = 41,
    keyRange = 43,
    velRange = 44,
    startloopAddrsCoarseOffset = 45,
    initialAttenuation = 48,
    endloopAddrsCoarseOffset = 50,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58,
    generatorCount = 61,
};

/** One generator's 16-bit amount: signed, unsigned, or a lo/hi byte range. */
struct Amount
{
    std::uint16_t raw = 0;
    int asSigned() const noexcept { return (int) (std::int16_t) raw; }
    int lo() const noexcept { return raw & 0xff; }
    int hi() const noexcept { return raw >> 8; }
};

struct GeneratorRecord
{
    int op = 0;
    Amount amount;
};

/** A zone as stored: the generators between its bag and the next. */
struct StoredZone
{
    std::vector<GeneratorRecord> generators;
    /** The generator that makes a zone local: instrument (preset level) or sampleID (instrument level). */
    int terminal (int terminalOp) const;
};

struct Preset
{
    juce::String name;
    int program = 0, bank = 0;
    std::vector<StoredZone> zones;
};

struct Instrument
{
    juce::String name;
    std::vector<StoredZone> zones;
};

struct SampleHeader
{
    juce::String name;
    std::uint32_t start = 0, end = 0, startLoop = 0, endLoop = 0, sampleRate = 0;
    int originalPitch = 60;
    int pitchCorrection = 0;
    int type = 1;
    /** SF3: the sample is a complete Ogg Vorbis stream; start and end are byte offsets. */
    bool isOggVorbis() const noexcept { return (type & 0x10) != 0; }
    bool isRom() const noexcept { return (type & 0x8000) != 0; }
};

struct SoundFont
{
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> samples;
    juce::MemoryBlock file;
    size_t sampleDataOffset = 0, sampleDataSize = 0; // the smpl chunk inside `file`

    /** Index of the preset with this bank and program, or -1. */
    int findPreset (int bank, int program) const;
    /** Index of the first preset of this bank whose name contains the text (no case), or -1. */
    int findPresetNamed (int bank, const juce::String& text) const;
};

/** Reads and checks the whole structure. Returns an error text (empty on success); on error
    `out` must not be used. */
juce::String read (const juce::File& file, SoundFont& out);
juce::String read (juce::MemoryBlock data, SoundFont& out);
} // namespace sf2
