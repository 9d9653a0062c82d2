// The status report the page polls: transport, position in bars and clock time, load, tempo,
// device (and its loss), revision, inputs, memory and one entry per active track. Built on the
// message thread from single atomic reads; only each name (under nameLock) and, when the clips
// may have moved, the clip lists (each under its clipLock) are locked.
#include "daw/DawEngine.h"

#include "daw/DawJsonText.h"
#include "sampler/QORSamplePool.h"

#include <cmath>
#include <cstdint>
#include <unistd.h>

using dawjson::fixed;

namespace
{
constexpr juce::int64 bytesPerMiB = 1 << 20;

int bit (bool value) noexcept { return value ? 1 : 0; }
} // namespace

juce::int64 DawEngine::readProcessFootprintBytes()
{
    // The resident set: the second figure of statm, in pages.
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    const long pageSize = sysconf (_SC_PAGESIZE);
    if (fields.size() < 2 || pageSize <= 0 || ! fields[1].containsOnly ("0123456789"))
        return -1;
    return fields[1].getLargeIntValue() * (juce::int64) pageSize;
}

double DawEngine::cachedProjectLengthBeats()
{
    // Every change of a clip's place or length raises the revision or its track's layout stamp;
    // the stamps are read before measuring, so an edit racing the measure is seen next time.
    auto key = (std::uint64_t) model.structureRevision.load();
    for (const auto& track : model.tracks)
        key = key * 31 + (std::uint64_t) track.clipLayoutStamp.load();
    const double bpm = transport.bpm.load();
    if (! statusCache.projectLengthMeasured || key != statusCache.projectLengthKey || bpm != statusCache.projectLengthBpm)
    {
        statusCache.projectLengthMeasured = true;
        statusCache.projectLengthKey = key;
        statusCache.projectLengthBpm = bpm;
        statusCache.projectLengthBeats = getProjectLengthBeats();
    }
    return statusCache.projectLengthBeats;
}

juce::String DawEngine::getStatusJson()
{
    auto& cache = statusCache;
    const auto now = juce::Time::getMillisecondCounter();
    if (cache.memorySampleTime == 0 || now - cache.memorySampleTime >= DawStatusCache::memoryIntervalMs)
    {
        cache.memorySampleTime = std::max (now, (juce::uint32) 1);
        const auto footprint = readProcessFootprintBytes();
        cache.memoryMiB = footprint >= 0 ? footprint / bytesPerMiB : -1;
        cache.availableMiB = -1;
    }

    // The master fade-out follows the project end as often as the page polls.
    if (masterBus.fadeOutSeconds.load() > 0.0f)
        setProjectLengthForFades (cachedProjectLengthBeats());

    const double beats = transport.positionBeats.load();
    const int numerator = transport.timeSigNumerator.load();
    const int denominator = transport.timeSigDenominator.load();
    const auto position = dawBarPosition (beats, numerator, denominator);
    const double rate = transport.sampleRate.load();
    const double seconds = rate > 0.0 ? (double) transport.positionSamples.load() / rate : 0.0;
    const auto wholeSeconds = (juce::int64) seconds;

    juce::String json;
    json.preallocateBytes (512 + 200 * numSlots);
    json << "{\"st\":" << transport.transportState.load() << ",\"beats\":" << fixed (beats, 4)
         << ",\"bar\":" << position.bar << ",\"beat\":" << position.beat << ",\"tick\":" << position.tick
         << ",\"sec\":" << fixed (seconds, 3) << ",\"mm\":" << wholeSeconds / 60 << ",\"ss\":" << wholeSeconds % 60
         << ",\"ms\":" << (int) ((seconds - std::floor (seconds)) * 1000.0) << ",\"cpu\":" << fixed (transport.cpuLoad.load(), 3)
         << ",\"bpm\":" << fixed (transport.bpm.load(), 2) << ",\"tsn\":" << numerator << ",\"tsd\":" << denominator
         << ",\"sr\":" << dawjson::general (rate) << ",\"cb\":" << transport.callbackCount.load()
         // The file preview player's playing flag, position, length and loop flag.
         << ",\"pv\":" << bit (preview.playing.load()) << ",\"pvPos\":" << fixed (preview.positionSeconds.load(), 3)
         << ",\"pvLen\":" << fixed (preview.lengthSeconds.load(), 3) << ",\"pvLoop\":" << bit (preview.looping.load())
         << ",\"rev\":" << model.structureRevision.load() << ",\"inCh\":" << transport.inputChannelCount.load()
         << ",\"in0\":" << fixed (inputPeaks[0].load(), 3) << ",\"in1\":" << fixed (inputPeaks[1].load(), 3)
         << ",\"mem\":" << cache.memoryMiB << ",\"memAv\":" << cache.availableMiB
         << ",\"smp\":" << gQorSampleBytes.load() / bytesPerMiB;
    // Only while the device is lost, in words the page can show as they are.
    if (cache.deviceLoss.isNotEmpty())
        json << ",\"dev\":" << dawStatusName (cache.deviceLoss);
    json << ",\"tr\":[";

    bool first = true;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& t = model.tracks[(size_t) slot];
        if (! t.active.load())
            continue;
        if (! first)
            json << ',';
        first = false;
        json << "{\"i\":" << slot << ",\"ty\":" << bit (t.type.load() == DawTrack::audioTrack)
             << ",\"nm\":" << dawStatusName (model.getTrackName (slot)) << ",\"vol\":" << fixed (t.volume.load(), 2)
             << ",\"pan\":" << fixed (t.pan.load(), 2) << ",\"mu\":" << bit (t.muted.load())
             << ",\"so\":" << bit (t.soloed.load()) << ",\"inst\":" << bit (t.synth.getNumSounds() > 0)
             << ",\"cl\":" << t.clipCount.load() << ",\"lvl\":" << fixed (t.level.load(), 3)
             << ",\"cap\":" << bit (t.captureArmed.load()) << ",\"hw\":" << t.inputChannel.load()
             << ",\"mon\":" << bit (t.monitoring.load()) << ",\"rec\":" << bit (t.recordWriter.isRecording()) << '}';
    }
    json << "]}";
    return json;
}
