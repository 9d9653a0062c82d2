// Reading a SoundFont file: the RIFF chunk tree, the pdta records and their cross-checks. Every
// index is checked here so the later stages can trust the structure.
#include "SoundFont.h"

namespace sf2
{
namespace
{
// A chunk as found in the file: its four-character id and the position and length of its data,
// with the 8-byte header left out.
struct Chunk
{
    juce::String id;
    size_t offset = 0, size = 0; // of the data, inside the file
};

// Little-endian reads, as RIFF stores every number: the bytes 0x34 0x12 give 0x1234. No bounds are
// checked, so callers pass only positions inside chunks already measured.
std::uint16_t u16 (const std::uint8_t* p) noexcept { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::uint32_t u32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

juce::String fourCC (const std::uint8_t* p) { return juce::String::fromUTF8 ((const char*) p, 4); }



// Names in phdr, inst and shdr records take 20 bytes and end at the first zero byte if shorter, so
// the scan stops there or after 20 bytes; trailing spaces are trimmed.
juce::String fixedName (const std::uint8_t* p)
{
    size_t n = 0;
    while (n < 20 && p[n] != 0)
        ++n;
    return juce::String::fromUTF8 ((const char*) p, (int) n).trim();
}

// Reads from the bytes of a MemoryBlock without owning them, so the block must outlive the Reader;
// read() keeps it in out.file for this.
class Reader
{
public:
    explicit Reader (const juce::MemoryBlock& d) : bytes ((const std::uint8_t*) d.getData()), total (d.getSize()) {}

    /** The sub-chunks of the data span [offset, offset + size). */
    juce::String children (size_t offset, size_t size, std::vector<Chunk>& out) const
    {
        // Each header is 8 bytes: an id, then a 32-bit size. A tail shorter than a header is
        // ignored. A size larger than the bytes left is an error, so every chunk pushed lies
        // inside the span.
        const size_t end = offset + size;
        while (offset + 8 <= end)
        {
            Chunk c { fourCC (bytes + offset), offset + 8, u32 (bytes + offset + 4) };
            // Tested as end - c.offset rather than c.offset + c.size > end, so a huge 32-bit size
            // cannot wrap the sum.
            if (c.size > end - c.offset)
                return "truncated file: chunk '" + c.id + "' claims " + juce::String ((juce::int64) c.size)
                       + " bytes but only " + juce::String ((juce::int64) (end - c.offset)) + " remain";
            out.push_back (c);
            // With c.offset 20 and c.size 5, offset becomes 25. The pad byte is skipped, giving
            // 26, unless a header fits at 25 and not at 26.
            offset = c.offset + c.size;
            // Odd chunks are padded to even length; some SF3 writers leave the pad byte out, which
            // shows as a next chunk that only fits when read one byte earlier.
            if ((c.size & 1) != 0 && ! (fits (offset, end) && ! fits (offset + 1, end)))
                ++offset;
        }
        // An empty string means success; every caller tests isNotEmpty() on the result.
        return {};
    }

    const std::uint8_t* at (size_t offset) const noexcept { return bytes + offset; }

    /** True when a chunk header at offset has a printable name and a size that ends by `end`. */
    bool fits (size_t offset, size_t end) const noexcept
    {
        // The test offset + 8 <= end comes first, so end - offset - 8 below cannot underflow; the
        // id bytes must be printable ASCII, 0x20 to 0x7e.
        if (offset + 8 > end)
            return false;
        for (size_t i = 0; i < 4; ++i)
            if (bytes[offset + i] < 0x20 || bytes[offset + i] > 0x7e)
                return false;
        return u32 (bytes + offset + 4) <= end - offset - 8;
    }
    size_t size() const noexcept { return total; }

private:
    const std::uint8_t* bytes;
    size_t total;
};

// Returns the first chunk with this id, or nullptr; later duplicates are never seen.
const Chunk* find (const std::vector<Chunk>& chunks, const char* id)
{
    for (auto& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

/** A LIST chunk of the given form type among `chunks`. */
const Chunk* findList (const Reader& r, const std::vector<Chunk>& chunks, const char* form)
{
    // The size test keeps the form-type read at c.offset inside the chunk; the first matching LIST
    // wins.
    for (auto& c : chunks)
        if (c.id == "LIST" && c.size >= 4 && fourCC (r.at (c.offset)) == form)
            return &c;
    return nullptr;
}

// Fixed-size records of one pdta chunk: a pointer into the file bytes and how many whole records
// there are.
struct Records
{
    const std::uint8_t* data = nullptr;
    size_t count = 0;
};

// The chunk must hold a whole number of records and at least `minimum` of them: 76 bytes of phdr
// give two 38-byte records, one preset plus the terminal record.
juce::String records (const Reader& r, const std::vector<Chunk>& pdta, const char* id, size_t recordSize, size_t minimum, Records& out)
{
    const auto* c = find (pdta, id);
    if (c == nullptr)
        return juce::String ("missing '") + id + "' chunk in the preset data";
    if (c->size % recordSize != 0 || c->size / recordSize < minimum)
        return juce::String ("malformed '") + id + "' chunk: " + juce::String ((juce::int64) c->size) + " bytes";
    out = { r.at (c->offset), c->size / recordSize };
    return {};
}

/** Zones of each header: header i owns bags [bag(i), bag(i+1)), bag b owns generators [gen(b), gen(b+1)).
    Headers and bags end with a terminal record, which owns nothing. */
juce::String zonesOf (const Records& headers, size_t headerSize, size_t bagIndexOffset, const Records& bags,
                      const Records& gens, const char* what, std::vector<std::vector<StoredZone>>& out)
{
    // The terminal header gets no zones, but its bag index closes the last real header's range:
    // with bag indices 0, 2, 5, header 0 owns bags 0 and 1, header 1 owns bags 2 to 4.
    for (size_t h = 0; h + 1 < headers.count; ++h)
    {
        const size_t firstBag = u16 (headers.data + h * headerSize + bagIndexOffset);
        const size_t endBag = u16 (headers.data + (h + 1) * headerSize + bagIndexOffset);
        // Bag endBag is read as the end of the last bag, so it must exist; this keeps every read
        // below inside the pbag or ibag chunk.
        if (firstBag > endBag || endBag >= bags.count)
            return juce::String ("bad zone indices in ") + what + " " + juce::String ((int) h);

        std::vector<StoredZone> zones;
        for (size_t b = firstBag; b < endBag; ++b)
        {
            const size_t firstGen = u16 (bags.data + b * 4);
            const size_t endGen = u16 (bags.data + (b + 1) * 4);
            // endGen below gens.count keeps every read inside the generator chunk and the terminal
            // generator out of every zone.
            if (firstGen > endGen || endGen >= gens.count)
                return juce::String ("bad generator indices in ") + what + " " + juce::String ((int) h);
            StoredZone zone;
            for (size_t g = firstGen; g < endGen; ++g)
                zone.generators.push_back ({ (int) u16 (gens.data + g * 4), Amount { u16 (gens.data + g * 4 + 2) } });
            zones.push_back (std::move (zone));
        }
        out.push_back (std::move (zones));
    }
    return {};
}
} // namespace

// Returns the raw amount of the first generator with this op, or -1. Raw amounts are unsigned
// 16-bit, so a present generator gives 0 to 65535, never -1.
int StoredZone::terminal (int terminalOp) const
{
    for (auto& g : generators)
        if (g.op == terminalOp)
            return (int) g.amount.raw;
    return -1;
}

int SoundFont::findPreset (int bank, int program) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].bank == bank && presets[i].program == program)
            return (int) i;
    return -1;
}

// A case-insensitive substring match; the first matching preset in file order wins.
int SoundFont::findPresetNamed (int bank, const juce::String& text) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].bank == bank && presets[i].name.containsIgnoreCase (text))
            return (int) i;
    return -1;
}

juce::String read (const juce::File& file, SoundFont& out)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile())
        return "cannot read " + file.getFullPathName();
    // An empty file skips the load and goes on with empty data, which then fails the header check.
    if (file.getSize() > 0 && ! file.loadFileAsData (data))
        return "cannot read " + file.getFullPathName();
    return read (std::move (data), out);
}

juce::String read (juce::MemoryBlock data, SoundFont& out)
{
    // Resets out so nothing from an earlier font remains; the Reader is built after the move
    // because it points into out.file.
    out = {};
    out.file = std::move (data);
    const Reader r (out.file);

    if (r.size() < 12 || fourCC (r.at (0)) != "RIFF" || fourCC (r.at (8)) != "sfbk")
        return "not a SoundFont: the file does not begin with a RIFF 'sfbk' header";
    const size_t riffSize = u32 (r.at (4));
    // riffSize counts from byte 8 and includes the 4-byte form type, hence at least 4, and the
    // top-level children start at 12 with riffSize - 4 bytes.
    if (riffSize < 4 || riffSize > r.size() - 8)
        return "truncated file: the RIFF header claims " + juce::String ((juce::int64) riffSize) + " bytes but the file holds "
               + juce::String ((juce::int64) (r.size() - 8));

    std::vector<Chunk> top;
    if (auto e = r.children (12, riffSize - 4, top); e.isNotEmpty())
        return e;

    const auto* sdta = findList (r, top, "sdta");
    const auto* pdta = findList (r, top, "pdta");
    if (sdta == nullptr || pdta == nullptr)
        return "not a complete SoundFont: the 'sdta' or 'pdta' list is missing";

    std::vector<Chunk> sampleChunks, presetChunks;
    // The +4 and -4 skip each list's form type; findList already required size >= 4.
    if (auto e = r.children (sdta->offset + 4, sdta->size - 4, sampleChunks); e.isNotEmpty())
        return e;
    if (auto e = r.children (pdta->offset + 4, pdta->size - 4, presetChunks); e.isNotEmpty())
        return e;
    // Without an smpl chunk the sample fields keep what out = {} gave them, and the sample bounds
    // check below compares against that.
    if (const auto* smpl = find (sampleChunks, "smpl"))
    {
        out.sampleDataOffset = smpl->offset;
        out.sampleDataSize = smpl->size;
    }

    Records phdr, pbag, pgen, inst, ibag, igen, shdr;
    // All seven chunks are looked up before any result is checked; the first error in this list
    // order is returned. The minimum of 1 guarantees each terminal record exists.
    for (auto e : { records (r, presetChunks, "phdr", 38, 1, phdr), records (r, presetChunks, "pbag", 4, 1, pbag),
                    records (r, presetChunks, "pgen", 4, 1, pgen), records (r, presetChunks, "inst", 22, 1, inst),
                    records (r, presetChunks, "ibag", 4, 1, ibag), records (r, presetChunks, "igen", 4, 1, igen),
                    records (r, presetChunks, "shdr", 46, 1, shdr) })
        if (e.isNotEmpty())
            return e;

    std::vector<std::vector<StoredZone>> presetZones, instrumentZones;
    // The bag index follows the 20-byte name and two 16-bit fields in phdr, hence 24; in inst it
    // follows the name directly, hence 20.
    if (auto e = zonesOf (phdr, 38, 24, pbag, pgen, "preset", presetZones); e.isNotEmpty())
        return e;
    if (auto e = zonesOf (inst, 22, 20, ibag, igen, "instrument", instrumentZones); e.isNotEmpty())
        return e;

    for (size_t i = 0; i + 1 < phdr.count; ++i)
    {
        const auto* p = phdr.data + i * 38;
        // presetZones has one entry per non-terminal header, so index i always exists here.
        out.presets.push_back ({ fixedName (p), (int) u16 (p + 20), (int) u16 (p + 22), std::move (presetZones[i]) });
    }
    for (size_t i = 0; i + 1 < inst.count; ++i)
        out.instruments.push_back ({ fixedName (inst.data + i * 22), std::move (instrumentZones[i]) });

    for (size_t i = 0; i + 1 < shdr.count; ++i)
    {
        const auto* s = shdr.data + i * 46;
        SampleHeader h;
        h.name = fixedName (s);
        // shdr fields: start, end, loop start, loop end and rate as 32-bit values at 20 to 36,
        // then a pitch byte and a correction byte; the 16-bit field at 42 is not read, and the
        // type is at 44.
        h.start = u32 (s + 20);
        h.end = u32 (s + 24);
        h.startLoop = u32 (s + 28);
        h.endLoop = u32 (s + 32);
        h.sampleRate = u32 (s + 36);
        h.originalPitch = s[40];
        // Reading the byte as int8_t makes it signed: 0xFB gives -5.
        h.pitchCorrection = (int) (std::int8_t) s[41];
        h.type = u16 (s + 44);
        if (! h.isRom())
        {
            // PCM positions count 16-bit points; an Ogg stream's count bytes.
            const size_t unit = h.isOggVorbis() ? 1 : 2;
            // A PCM sample ending at point 1000 needs 2000 bytes of smpl. h.end is widened to
            // size_t before the multiply.
            if (h.end <= h.start || (size_t) h.end * unit > out.sampleDataSize)
                return "sample '" + h.name + "' lies outside the sample data";
        }
        out.samples.push_back (h);
    }

    // Zones may only point at existing instruments and samples.
    for (auto& preset : out.presets)
        for (auto& zone : preset.zones)
            if (const int i = zone.terminal (instrument); i >= (int) out.instruments.size())
                return "preset '" + preset.name + "' names a missing instrument";
    // A zone without the terminal generator gives -1, which passes; only indexes past the end are
    // rejected.
    for (auto& instr : out.instruments)
        for (auto& zone : instr.zones)
            if (const int s = zone.terminal (sampleID); s >= (int) out.samples.size())
                return "instrument '" + instr.name + "' names a missing sample";
    // Success: the font has passed every check above.
    return {};
}
} // namespace sf2
