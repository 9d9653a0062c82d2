// SoundFont records laid out byte by byte: the sdta sample chunk and the nine pdta chunks with
// their terminal records.
#include "gmlibrary/TinySoundFont.h"
#include "support/RiffWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>

namespace gmtest
{
namespace riff = testsupport::riff;

namespace
{
// The SoundFont format asks for at least 46 zero data points after each sample. The converter test
// checks that they never reach the written FLAC files.
constexpr int pcmPadPoints = 46; // zero points after each PCM sample

// Appends one bag per zone: the index of the zone's first generator in the shared generator list,
// then modulator index 0, since no modulators are written. genCount runs on across presets or
// across instruments. In bassBank, the preset's global zone holds one generator, so its zones get
// indices 0 and 1. Each amount is cast to 16 bits, so −1200 is stored as its two's complement.
void appendZones (const std::vector<Zone>& zones, juce::MemoryBlock& bags, juce::MemoryBlock& gens, int& genCount)
{
    for (const auto& zone : zones)
    {
        riff::appendU16 (bags, (std::uint16_t) genCount);
        riff::appendU16 (bags, 0);
        for (const auto& g : zone.gens)
        {
            riff::appendU16 (gens, (std::uint16_t) g.op);
            riff::appendU16 (gens, (std::uint16_t) g.amount);
            ++genCount;
        }
    }
}
} // namespace

juce::MemoryBlock build (const Bank& bank)
{
    // Only the first sample decides the format: a non-empty Ogg stream there puts every sample in
    // stream mode.
    const bool compressed = ! bank.samples.empty() && bank.samples.front().oggStream.getSize() > 0;

    juce::MemoryBlock smpl, shdr;
    for (const auto& s : bank.samples)
    {
        std::uint32_t start, end, loopStart, loopEnd;
        if (compressed)
        {
            // In SF3, start and end are byte offsets into smpl, while the loop points stay
            // relative to the stream. In SF2, all four count 16-bit points from the start of smpl.
            start = (std::uint32_t) smpl.getSize();
            smpl.append (s.oggStream.getData(), s.oggStream.getSize());
            end = (std::uint32_t) smpl.getSize();
            loopStart = (std::uint32_t) s.loopStart; // relative to the stream's own start
            loopEnd = (std::uint32_t) s.loopEnd;
        }
        else
        {
            // Two bytes per point. In bassBank the second sample starts at point 4800 + 46 = 4846.
            start = (std::uint32_t) (smpl.getSize() / 2);
            for (auto p : s.points)
                riff::appendU16 (smpl, (std::uint16_t) p);
            end = start + (std::uint32_t) s.points.size();
            for (int i = 0; i < pcmPadPoints; ++i)
                riff::appendU16 (smpl, 0);
            loopStart = start + (std::uint32_t) s.loopStart;
            loopEnd = start + (std::uint32_t) s.loopEnd;
        }
        // Each shdr record is 46 bytes: a 20-byte name, five u32 values, the pitch byte, the
        // signed correction byte, a u16 sample link of 0 and the u16 type.
        riff::appendFixedText (shdr, s.name, 20);
        for (auto v : { start, end, loopStart, loopEnd, (std::uint32_t) s.sampleRate })
            riff::appendU32 (shdr, v);
        riff::appendU8 (shdr, (std::uint8_t) s.originalPitch);
        riff::appendU8 (shdr, (std::uint8_t) (std::int8_t) s.pitchCorrection);
        riff::appendU16 (shdr, 0);
        riff::appendU16 (shdr, compressed ? 0x11 : 1); // mono, plus the Ogg Vorbis flag in SF3
    }
    // The terminal EOS record is the same 46 bytes: a 20-byte name and 26 zero bytes.
    riff::appendFixedText (shdr, "EOS", 20);
    for (int i = 0; i < 26; ++i)
        riff::appendU8 (shdr, 0);

    // pmod and imod hold only a zeroed 10-byte terminal modulator record.
    juce::MemoryBlock phdr, pbag, pgen, pmod (10, true);
    int bagCount = 0, genCount = 0;
    for (const auto& p : bank.presets)
    {
        riff::appendFixedText (phdr, p.name, 20);
        riff::appendU16 (phdr, (std::uint16_t) p.program);
        riff::appendU16 (phdr, (std::uint16_t) p.bank);
        riff::appendU16 (phdr, (std::uint16_t) bagCount);
        for (int i = 0; i < 3; ++i)
            riff::appendU32 (phdr, 0);
        appendZones (p.zones, pbag, pgen, genCount);
        bagCount += (int) p.zones.size();
    }
    // The EOP record carries the total bag count, so the last preset's zone count is the
    // difference between indices. The final pbag points past the last generator, and pgen ends
    // with a 4-byte zero record.
    riff::appendFixedText (phdr, "EOP", 20);
    riff::appendU16 (phdr, 0);
    riff::appendU16 (phdr, 0);
    riff::appendU16 (phdr, (std::uint16_t) bagCount);
    for (int i = 0; i < 3; ++i)
        riff::appendU32 (phdr, 0);
    riff::appendU16 (pbag, (std::uint16_t) genCount);
    riff::appendU16 (pbag, 0);
    riff::appendU32 (pgen, 0);

    juce::MemoryBlock inst, ibag, igen, imod (10, true);
    // The instrument lists index their own ibag and igen chunks, so both counters start again from
    // zero.
    bagCount = 0;
    genCount = 0;
    for (const auto& instrument : bank.instruments)
    {
        riff::appendFixedText (inst, instrument.name, 20);
        riff::appendU16 (inst, (std::uint16_t) bagCount);
        appendZones (instrument.zones, ibag, igen, genCount);
        bagCount += (int) instrument.zones.size();
    }
    riff::appendFixedText (inst, "EOI", 20);
    riff::appendU16 (inst, (std::uint16_t) bagCount);
    riff::appendU16 (ibag, (std::uint16_t) genCount);
    riff::appendU16 (ibag, 0);
    riff::appendU32 (igen, 0);

    juce::MemoryBlock version;
    // The ifil major version is 3 for SF3 and 2 otherwise.
    riff::appendU16 (version, compressed ? 3 : 2);
    riff::appendU16 (version, 1);
    juce::MemoryBlock name;
    riff::appendFixedText (name, "Tiny test bank", 16);

    // Nine pdta subchunks, each list closed by its terminal record above.
    return riff::container ("RIFF", "sfbk",
        { riff::container ("LIST", "INFO", { riff::chunk ("ifil", version), riff::chunk ("INAM", name) }),
          riff::container ("LIST", "sdta", { riff::chunk ("smpl", smpl) }),
          riff::container ("LIST", "pdta",
              { riff::chunk ("phdr", phdr), riff::chunk ("pbag", pbag), riff::chunk ("pmod", pmod),
                riff::chunk ("pgen", pgen), riff::chunk ("inst", inst), riff::chunk ("ibag", ibag),
                riff::chunk ("imod", imod), riff::chunk ("igen", igen), riff::chunk ("shdr", shdr) }) });
}

std::vector<std::int16_t> sine (double frequency, int frames, int sampleRate)
{
    std::vector<std::int16_t> points ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        points[(size_t) i] = (std::int16_t) std::lround (16383.0 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    return points;
}

juce::MemoryBlock oggSine (double frequency, double seconds, int sampleRate)
{
    juce::MemoryBlock stream;
    {
        // The writer takes this stream. The inner block ends so that the writer is destroyed and
        // the Ogg data is complete before `stream` is returned.
        auto* out = new juce::MemoryOutputStream (stream, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::OggVorbisAudioFormat().createWriterFor (out, sampleRate, 1, 16, {}, 5));
        const int frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    return stream;
}
} // namespace gmtest
