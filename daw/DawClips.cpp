// Note reading, note order, audio clip loading with peaks, trimming and the derived lengths.
#include "daw/DawClips.h"

#include <algorithm>
#include <cmath>

namespace dawclips
{
// NaN and both infinities fail std::isfinite, so finiteOr (NaN, 0.25) gives 0.25 while any finite
// value, even a huge one, passes unchanged.
double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

double beatsWithin (double value, double fallback, double minimum) noexcept
{
    // The non-finite case is replaced first and the fallback is clamped too. For example, a value
    // of -3 with a minimum of 0 gives 0, and a value past maxPositionBeats gives maxPositionBeats.
    return std::clamp (finiteOr (value, fallback), minimum, DawTransportState::maxPositionBeats);
}
} // namespace dawclips

using dawclips::beatsWithin;
using dawclips::finiteOr;

namespace
{
/** The property as a finite number, or fallback when it is missing or not finite. */
double numberOr (const juce::var& object, const char* key, double fallback)
{
    // A var that holds no object, such as an array, a string or void, has no dynamic object and so
    // yields the fallback.
    const auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr || ! dynamic->hasProperty (key))
        return fallback;
    return finiteOr ((double) dynamic->getProperty (key), fallback);
}
} // namespace

void DawMidiNote::fromVar (const juce::var& object)
{
    // The floors keep a note from starting before the clip and from having no length: a missing
    // "l" gives 0.25 beats and an "l" of 0 gives 0.0156.
    start = beatsWithin (numberOr (object, "b", 0.0), 0.0, 0.0);
    length = beatsWithin (numberOr (object, "l", 0.25), 0.25, 0.0156);
    // Clamp as doubles before the conversion: an int cast of a huge value is undefined.
    note = (int) juce::jlimit (0.0, 127.0, std::trunc (numberOr (object, "n", 60.0)));
    // Truncation comes before clamping, so a "v" of 0.5 truncates to 0 and then clamps to 1, and
    // 127.9 becomes 127; a note can never have velocity 0.
    velocity = (int) juce::jlimit (1.0, 127.0, std::trunc (numberOr (object, "v", 100.0)));
    // Tune keeps its fraction (for example 0.3 semitones) because it is not truncated like the
    // note and velocity.
    tune = (float) juce::jlimit (-24.0, 24.0, numberOr (object, "t", 0.0));
}

void DawClipMidi::sortNotes()
{
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const DawMidiNote& a, const DawMidiNote& b) { return a.start < b.start; });
}

DawClipAudio::~DawClipAudio() = default;

bool DawClipAudio::load (juce::AudioFormatManager& formats, juce::TimeSliceThread& diskThread, const juce::File& file,
                         const std::vector<float>* knownPeaks, const std::function<bool()>& shouldAbort)
{
    // The unique_ptr owns the reader until it is released into the buffered reader, so every early
    // return below frees it.
    std::unique_ptr<juce::AudioFormatReader> source (formats.createReaderFor (file));
    if (source == nullptr)
        return false;

    // These fields are written before the check, so after a false return they describe the file
    // that was rejected.
    fileSampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    numChannels = (int) source->numChannels;
    filePath = file.getFullPathName();
    if (! (fileSampleRate > 0.0) || lengthInSamples <= 0 || numChannels <= 0)
        return false;

    peaks.clear();
    if (knownPeaks != nullptr)
    {
        // Known peaks are copied as given, whatever their size.
        peaks = *knownPeaks;
    }
    else
    {
        peaks.reserve (numPeaks);
        // Integer division sets the chunk: 441050 samples gives chunks of 4410, so the peaks cover
        // the first 441000 samples. The floor of 1 keeps a file shorter than 100 samples from
        // getting chunks of 0.
        const auto chunk = std::max<juce::int64> (lengthInSamples / numPeaks, 1);
        for (int i = 0; i < numPeaks; ++i)
        {
            // The abort check runs before each chunk; an abort leaves peaks partly filled and no
            // reader installed.
            if (shouldAbort && shouldAbort())
                return false;
            juce::Range<float> level;
            // Only one channel is measured, the first, as a min..max range over the chunk.
            source->readMaxLevels (chunk * i, chunk, &level, 1);
            // The peak is the larger magnitude of the two ends: a range of -0.8..0.5 stores 0.8.
            peaks.push_back (std::max (std::abs (level.getStart()), std::abs (level.getEnd())));
        }
    }

    // The buffered reader takes ownership of the source and reads up to 262144 samples ahead on
    // diskThread.
    reader = std::make_unique<juce::BufferingAudioReader> (source.release(), diskThread, readAheadSamples);
    reader->setReadTimeout (0);
    // Files shorter than primingSamples skip priming and start with an empty read-ahead.
    if (lengthInSamples >= primingSamples)
    {
        // Fill the read-ahead once, so the first blocks of playback find data.
        reader->setReadTimeout (2000);
        juce::AudioBuffer<float> throwaway (numChannels > 1 ? 2 : 1, primingSamples);
        // The read waits up to 2000 ms for the disk thread; the right channel is filled only for
        // multichannel files. The timeout then returns to 0.
        reader->read (&throwaway, 0, primingSamples, 0, true, numChannels > 1);
        reader->setReadTimeout (0);
    }
    return true;
}

void DawClipAudio::setTrim (double offsetSeconds, double durationSeconds)
{
    offsetSeconds = finiteOr (offsetSeconds, 0.0);
    durationSeconds = finiteOr (durationSeconds, -1.0);
    // Before a load lengthInSamples is 0 and the file's length is unknown, so the values are only
    // stored as pending and nothing here applies them.
    if (lengthInSamples < 1)
    {
        pendingTrim = true;
        pendingOffset = offsetSeconds;
        pendingDuration = durationSeconds;
        return;
    }
    const double seconds = fileSeconds();
    // At least 20 ms must remain after the offset: in a 10 s file an offset of 12 becomes 9.98.
    offset = juce::jlimit (0.0, std::max (seconds - 0.02, 0.0), offsetSeconds);
    // The duration is capped at what is left after the offset: in a 10 s file with offset 2, a
    // duration of 5 stays 5 and 20 becomes 8.
    duration = durationSeconds < 0.02 ? 0.02 : std::min (durationSeconds, std::max (seconds - offset, 0.02));
}

double DawClipAudio::fileSeconds() const noexcept
{
    // The guard avoids dividing by zero before a file is loaded.
    return fileSampleRate > 0.0 ? (double) lengthInSamples / fileSampleRate : 0.0;
}

double DawClipAudio::visibleSeconds() const noexcept
{
    const double visible = std::max (fileSeconds() - offset, 0.0);
    // A duration of 0 or less, or one longer than what remains, shows everything after the offset:
    // in a 10 s file with offset 2, a duration of -1 gives 8 and a duration of 3 gives 3.
    return duration > 0.0 && duration < visible ? duration : visible;
}

double DawClipAudio::lengthBeats (double bpm) const noexcept
{
    // For example, 8 visible seconds with stretch 2 at 120 bpm give 8 × 2 × 2 = 32 beats.
    return visibleSeconds() * stretch.load() * bpm / 60.0;
}

std::unique_ptr<juce::BufferingAudioReader> DawClipAudio::openReversedReader (juce::AudioFormatManager& formats,
                                                                          juce::TimeSliceThread& diskThread,
                                                                          const juce::File& reversedCopy)
{
    // On success the buffered reader takes ownership of the raw reader; an unreadable copy returns
    // an empty pointer.
    auto* source = formats.createReaderFor (reversedCopy);
    if (source == nullptr)
        return {};
    auto buffered = std::make_unique<juce::BufferingAudioReader> (source, diskThread, readAheadSamples);
    buffered->setReadTimeout (0);
    return buffered;
}

std::unique_ptr<juce::BufferingAudioReader> DawClipAudio::installReversedReader (
    std::unique_ptr<juce::BufferingAudioReader> newReader, const juce::File& reversedCopy)
{
    // The swap leaves the previous reader in newReader, which is returned so the caller can free
    // it after the lock. Clearing playing makes the next block resynchronise onto the new reader.
    reversedReader.swap (newReader);
    reversedFilePath = reversedCopy.getFullPathName();
    playing = false;
    return newReader;
}
