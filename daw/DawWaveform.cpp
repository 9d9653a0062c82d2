// Waveform reports for the page: the visible part of an audio clip as it is heard, every peak of a
// clip's file, and the peaks of any file on disk. Clip fields are copied under the clip lock and
// formatted outside it; a file is read on the calling thread (never the audio thread).
#include "daw/DawEngine.h"

#include "daw/DawJsonText.h"
#include "daw/DawPaths.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int filePeakCount = 200;

float smoothStep (double x) noexcept
{
    x = std::clamp (x, 0.0, 1.0);
    return (float) (x * x * (3.0 - 2.0 * x));
}

juce::String jsonArray (const std::vector<float>& values, int decimals)
{
    juce::String json ("[");
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0)
            json << ',';
        json << dawjson::fixed (values[i], decimals);
    }
    return json + "]";
}

/** What a clip waveform needs, copied under the clip lock. */
struct ClipPeaks
{
    std::vector<float> peaks;
    double fileSeconds = 0.0, offset = 0.0, visibleSeconds = 0.0;
    float gain = 1.0f, fadeIn = 0.0f, fadeOut = 0.0f;
};

/** The ready audio clip's peaks and trim; false without such a clip or without peaks. */
bool copyClipPeaks (DawTrack& track, int clipId, ClipPeaks& out)
{
    const std::lock_guard<std::mutex> lock (track.clipLock);
    for (const auto& clip : track.audioClips)
    {
        if (clip->id != clipId)
            continue;
        if (! clip->ready.load() || clip->peaks.empty())
            return false;
        out.peaks = clip->peaks;
        out.fileSeconds = clip->fileSeconds();
        out.offset = clip->offset;
        out.visibleSeconds = clip->visibleSeconds();
        out.gain = clip->gain.load();
        out.fadeIn = clip->fadeIn.load();
        out.fadeOut = clip->fadeOut.load();
        return true;
    }
    return false;
}
} // namespace

juce::String DawEngine::getClipWaveformJson (int slot, int clipId)
{
    auto* track = model.activeTrack (slot);
    ClipPeaks clip;
    if (track == nullptr || ! copyClipPeaks (*track, clipId, clip) || ! (clip.fileSeconds > 0.0))
        return "[]";

    const int n = (int) clip.peaks.size();
    const double f = clip.fileSeconds, v = clip.visibleSeconds;
    const int a = std::clamp ((int) std::floor (clip.offset / f * n), 0, n - 1);
    int b = std::min ((int) std::ceil ((clip.offset + v) / f * n), n);
    if (b <= a)
        b = a + 1;

    std::vector<float> values;
    values.reserve ((size_t) (b - a));
    for (int i = a; i < b; ++i)
    {
        const double k = v * (i - a) / (b - a);
        float fade = 1.0f;
        if (clip.fadeIn > 0.0f && k < clip.fadeIn)
            fade = smoothStep (k / clip.fadeIn);
        if (clip.fadeOut > 0.0f && k > v - clip.fadeOut)
            fade = std::min (fade, smoothStep ((v - k) / clip.fadeOut));
        values.push_back (clip.peaks[(size_t) i] * clip.gain * fade);
    }
    return jsonArray (values, 3);
}

juce::String DawEngine::getClipWaveformFullJson (int slot, int clipId)
{
    ClipPeaks clip;
    if (! DawProjectModel::isSlot (slot) || ! copyClipPeaks (model.tracks[(size_t) slot], clipId, clip))
        return "[]";
    return jsonArray (clip.peaks, 4);
}

juce::String DawEngine::getFileWaveformJson (const juce::String& path)
{
    const auto file = dawpaths::resolveAgainstRoot (model.getRootPath(), path);
    if (! file.existsAsFile())
        return "[]";
    std::unique_ptr<juce::AudioFormatReader> reader (loaders.formatManager.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return "[]";

    const juce::int64 length = reader->lengthInSamples;
    const juce::int64 chunk = std::max<juce::int64> (length / filePeakCount, 1);
    std::vector<juce::Range<float>> levels (reader->numChannels);
    std::vector<float> values;
    for (int i = 0; i < filePeakCount && chunk * i < length; ++i)
    {
        const juce::int64 from = chunk * i;
        reader->readMaxLevels (from, std::min (chunk, length - from), levels.data(), (int) reader->numChannels);
        values.push_back (std::max (std::abs (levels[0].getStart()), std::abs (levels[0].getEnd())));
    }
    return jsonArray (values, 4);
}
