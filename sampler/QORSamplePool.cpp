// Sample data lifetime accounting, the shared pool and the 16-bit decoder.
#include "sampler/QORSamplePool.h"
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
// s × 32767 rounded half away from zero (as std::round does) and clamped, without a library call
// per sample: clamping first gives the same result, and a float this small plus one half is exact
// in double, so truncating the sum rounds it.
void toInt16 (const float* in, std::int16_t* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float x = in[i] * 32767.0f;
        x = x > -32768.0f ? x : -32768.0f; // also catches NaN
        x = x < 32767.0f ? x : 32767.0f;
        const double d = x;
        out[i] = (std::int16_t) (int) (d + (d < 0.0 ? -0.5 : 0.5));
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
        std::vector<std::int16_t> left ((size_t) frames);
        std::vector<std::int16_t> right (channels == 2 ? (size_t) frames : 0u);
        juce::AudioBuffer<float> block (channels, blockFrames);

        for (int start = 0; start < frames; start += blockFrames)
        {
            const int n = juce::jmin (blockFrames, frames - start);
            block.clear();
            reader.read (&block, 0, n, start, true, channels == 2);
            toInt16 (block.getReadPointer (0), left.data() + start, n);
            if (channels == 2)
                toInt16 (block.getReadPointer (1), right.data() + start, n);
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
