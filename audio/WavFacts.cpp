// Chunk walking for WAV (RIFF, RF64) and AIFF files.
#include "audio/WavFacts.h"

namespace audio
{
namespace
{
juce::String readTag (juce::InputStream& in)
{
    // Zero-filled so that a short read yields an empty String, which matches no chunk tag.
    char tag[4] {};
    if (in.read (tag, 4) != 4)
        return {};
    return juce::String (tag, 4);
}

// Returns -1 when there is no frame size or no data chunk, which callers turn into nothing.
// Example: 1000 stated bytes at offset 44 in a 544-byte file leave 500 present bytes, which is 125
// frames of 4 bytes.
juce::int64 framesIn (juce::int64 statedBytes, juce::int64 dataOffset, juce::int64 fileSize, juce::int64 frameBytes)
{
    if (frameBytes <= 0 || dataOffset < 0)
        return -1;
    const auto present = juce::jmax ((juce::int64) 0, fileSize - dataOffset);
    return juce::jmin (statedBytes, present) / frameBytes;
}

std::optional<juce::int64> wavFrames (juce::InputStream& in, bool rf64)
{
    const auto fileSize = in.getTotalLength();
    juce::int64 ds64DataSize = -1, dataOffset = -1, dataSize = -1, frameBytes = 0;

    while (in.getPosition() + 8 <= fileSize)
    {
        const auto id = readTag (in);
        // Sizes are unsigned 32-bit values, and the cast keeps 0xffffffff positive for the RF64
        // check.
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto start = in.getPosition();

        if (id == "ds64" && size >= 16)
        {
            // Skips ds64's RIFF size field; the next 64-bit value is the data chunk's real size.
            in.readInt64();
            ds64DataSize = in.readInt64();
        }
        else if (id == "fmt " && size >= 16)
        {
            in.readShort();
            const int channels = (juce::uint16) in.readShort();
            in.readInt();
            in.readInt();
            const int blockAlign = (juce::uint16) in.readShort();
            const int bits = (juce::uint16) in.readShort();
            // Uses blockAlign when it is set; otherwise channels times whole bytes per sample,
            // e.g. 2 channels of 24 bits give 6.
            frameBytes = blockAlign > 0 ? blockAlign : channels * ((bits + 7) / 8);
        }
        else if (id == "data")
        {
            dataOffset = start;
            // RF64 stores 0xffffffff here and the true size in ds64, which comes before the data
            // chunk.
            dataSize = (rf64 && size == 0xffffffff && ds64DataSize >= 0) ? ds64DataSize : size;
        }

        // Stops once both the data chunk and a frame size are known; in WAV the data chunk may
        // precede fmt, so the walk continues until then.
        if (dataOffset >= 0 && frameBytes > 0)
            break;
        // Chunks are padded to an even length: a 5-byte chunk's successor starts 6 bytes on.
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }

    const auto frames = framesIn (dataSize, dataOffset, fileSize, frameBytes);
    if (frames < 0)
        return std::nullopt;
    return frames;
}

std::optional<juce::int64> aiffFrames (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    juce::int64 statedFrames = -1, frameBytes = 0, dataOffset = -1, dataBytes = -1;

    while (in.getPosition() + 8 <= fileSize)
    {
        const auto id = readTag (in);
        const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto start = in.getPosition();

        if (id == "COMM" && size >= 8)
        {
            const int channels = (juce::uint16) in.readShortBigEndian();
            statedFrames = (juce::uint32) in.readIntBigEndian();
            const int bits = (juce::uint16) in.readShortBigEndian();
            frameBytes = channels * ((bits + 7) / 8);
        }
        else if (id == "SSND" && size >= 8)
        {
            const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
            in.readIntBigEndian();
            // SSND begins with an offset and a block size; audio starts offset bytes after those 8
            // bytes.
            dataOffset = start + 8 + offset;
            dataBytes = size - 8 - offset;
        }

        if (dataOffset >= 0 && frameBytes > 0)
            break;
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }

    auto frames = framesIn (dataBytes, dataOffset, fileSize, frameBytes);
    if (frames < 0)
        return std::nullopt;
    // COMM's frame count may bound the result further below what the bytes allow.
    if (statedFrames >= 0)
        frames = juce::jmin (frames, statedFrames);
    return frames;
}
} // namespace

std::optional<juce::int64> storedFrameCount (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk() || in.getTotalLength() < 12)
        return std::nullopt;

    const auto container = readTag (in);
    // Skips the container size; the walk is bounded by the real stream length instead.
    in.readInt();
    const auto kind = readTag (in);

    if ((container == "RIFF" || container == "RF64") && kind == "WAVE")
        return wavFrames (in, container == "RF64");
    if (container == "FORM" && (kind == "AIFF" || kind == "AIFC"))
        return aiffFrames (in);
    return std::nullopt;
}
} // namespace audio
