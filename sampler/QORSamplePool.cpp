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
// Rounds half away from zero like std::round, without its library call: a float below 2^15 plus
// one half is exact in double, so truncating the sum rounds it.
std::int16_t toInt16 (float s) noexcept
{
    const float scaled = s * 32767.0f;
    const double rounded = std::trunc ((double) scaled + (scaled < 0.0f ? -0.5 : 0.5));
    if (! (rounded > -32768.0)) // also catches NaN
        return -32768;
    if (rounded > 32767.0)
        return 32767;
    return (std::int16_t) rounded;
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
            const float* l = block.getReadPointer (0);
            for (int i = 0; i < n; ++i)
                left[(size_t) (start + i)] = toInt16 (l[i]);
            if (channels == 2)
            {
                const float* r = block.getReadPointer (1);
                for (int i = 0; i < n; ++i)
                    right[(size_t) (start + i)] = toInt16 (r[i]);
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
