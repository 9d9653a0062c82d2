// Decoded 16-bit sample data shared by every instrument that uses the same file, the process-wide
// pool that remembers it, and the count of bytes it occupies.
#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** Bytes held by live QORSampleData objects (2 per stored sample, both channels). */
extern std::atomic<std::int64_t> gQorSampleBytes;

/** Decoded audio of one file; immutable once published. Its bytes count in gQorSampleBytes for as
    long as it lives. */
struct QORSampleData
{
    QORSampleData (std::vector<std::int16_t> left, std::vector<std::int16_t> right, double fileSampleRate = 0.0);
    ~QORSampleData();
    QORSampleData (const QORSampleData&) = delete;
    QORSampleData& operator= (const QORSampleData&) = delete;

    std::int64_t byteSize() const noexcept { return 2 * (std::int64_t) (leftSamples.size() + rightSamples.size()); }

    const std::vector<std::int16_t> leftSamples;
    const std::vector<std::int16_t> rightSamples; // empty for mono data
    const int numSamples;
    const int numChannels;
    const double fileSampleRate; // the decoded file's own rate; 0 for generated data
};

/** Remembers decoded files by full path without keeping them alive. */
class QORSamplePool
{
public:
    static QORSamplePool& instance();

    /** Live data for the path, or nullptr. */
    std::shared_ptr<const QORSampleData> find (const juce::String& fullPath);

    /** Publishes freshly decoded data; when another loader published first, returns that data and
        the fresh copy is dropped. Expired entries are pruned. */
    std::shared_ptr<const QORSampleData> publish (const juce::String& fullPath,
                                                  std::shared_ptr<const QORSampleData> decoded);

private:
    std::mutex mutex;
    std::map<juce::String, std::weak_ptr<const QORSampleData>> entries;
};

namespace qorsampledecode
{
enum class Outcome { decoded, unusableLength, outOfMemory };

struct Result
{
    Outcome outcome = Outcome::unusableLength;
    std::shared_ptr<const QORSampleData> data;
};

/** Reads the whole file into 16-bit memory through a fixed 32768-frame float buffer. Never
    publishes anything; on running out of memory nothing survives the call. */
Result decode (juce::AudioFormatReader& reader);
} // namespace qorsampledecode
