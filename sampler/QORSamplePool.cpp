// Sample data lifetime accounting, the shared pool and the 16-bit decoder.
#include "sampler/QORSamplePool.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

std::atomic<std::int64_t> gQorSampleBytes { 0 };

QORSampleData::QORSampleData (std::vector<std::int16_t> left, std::vector<std::int16_t> right, double fileSampleRate_)
    : leftSamples (std::move (left)),
      rightSamples (std::move (right)),
      numSamples ((int) leftSamples.size()),
      numChannels (rightSamples.empty() ? 1 : 2),
      fileSampleRate (fileSampleRate_)
{
    gQorSampleBytes.fetch_add (byteSize());
}

QORSampleData::~QORSampleData()
{
    gQorSampleBytes.fetch_sub (byteSize());
}

QORSamplePool& QORSamplePool::instance()
{
    static QORSamplePool pool;
    return pool;
}

std::shared_ptr<const QORSampleData> QORSamplePool::find (const juce::String& fullPath)
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto it = entries.find (fullPath);
    return it == entries.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const QORSampleData> QORSamplePool::publish (const juce::String& fullPath,
                                                             std::shared_ptr<const QORSampleData> decoded)
{
    const std::lock_guard<std::mutex> guard (mutex);
    auto& entry = entries[fullPath];
    std::shared_ptr<const QORSampleData> result = entry.lock();
    if (result == nullptr)
    {
        entry = decoded;
        result = std::move (decoded);
    }

    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.expired() ? entries.erase (it) : std::next (it);

    return result;
}

namespace qorsampledecode
{
namespace
{
// Rounds each value half away from zero: truncation is exact for floats this small, and so is
// twice the fraction it leaves, whose truncation is the rounding step (-1, 0 or 1). A fixed count
// over unaliased pointers lets the compiler turn the loop into vector code.
void roundSixteen (const float* __restrict in, std::int16_t* __restrict out) noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        const int whole = (int) in[i];
        out[i] = (std::int16_t) (whole + (int) ((in[i] - (float) whole) * 2.0f));
    }
}

// s × 32767 rounded to nearest (half away from zero) and clamped to 16 bits. Scales and clamps
// `in` in place. The vector clamp turns a NaN into a bound; the few values it leaves to scalar
// code are checked here.
void toInt16 (float* in, std::int16_t* out, int count) noexcept
{
    juce::FloatVectorOperations::multiply (in, 32767.0f, count);
    juce::FloatVectorOperations::clip (in, in, -32768.0f, 32767.0f, count);
    int i = 0;
    for (; i + 16 <= count; i += 16)
        roundSixteen (in + i, out + i);
    for (; i < count; ++i)
    {
        const float x = std::isnan (in[i]) ? -32768.0f : in[i];
        const int whole = (int) x;
        out[i] = (std::int16_t) (whole + (int) ((x - (float) whole) * 2.0f));
    }
}
} // namespace

Result decode (juce::AudioFormatReader& reader)
{
    constexpr int blockFrames = 32768;
    const auto length = reader.lengthInSamples;
    if (length < 1 || length > std::numeric_limits<int>::max())
        return { Outcome::unusableLength, nullptr };

    const int frames = (int) length;
    const int channels = reader.numChannels >= 2 ? 2 : 1;

    try
    {
        // The whole storage is reserved up front (so running out of memory shows before any
        // decoding) and grows one block at a time right before each block is converted into it:
        // every sample is written once, while its block is still in the cache.
        std::vector<std::int16_t> left, right;
        left.reserve ((size_t) frames);
        right.reserve (channels == 2 ? (size_t) frames : 0u);
        juce::AudioBuffer<float> block (channels, blockFrames);

        for (int start = 0; start < frames; start += blockFrames)
        {
            const int n = juce::jmin (blockFrames, frames - start);
            reader.read (&block, 0, n, start, true, channels == 2);
            left.resize ((size_t) (start + n));
            toInt16 (block.getWritePointer (0), left.data() + start, n);
            if (channels == 2)
            {
                right.resize ((size_t) (start + n));
                toInt16 (block.getWritePointer (1), right.data() + start, n);
            }
        }

        if (channels == 2 && std::memcmp (left.data(), right.data(), left.size() * sizeof (std::int16_t)) == 0)
            right = {};

        return { Outcome::decoded, std::make_shared<QORSampleData> (std::move (left), std::move (right), reader.sampleRate) };
    }
    catch (const std::bad_alloc&)
    {
        return { Outcome::outOfMemory, nullptr };
    }
}
} // namespace qorsampledecode
