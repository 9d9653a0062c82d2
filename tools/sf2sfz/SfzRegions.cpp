// SoundFont units to SFZ opcodes: timecents to seconds, centibels to decibels and per cent,
// 0.1 % pan steps to the -100..100 pan, sample modes to loop modes.
#include "SfzRegions.h"
#include <cmath>

namespace sf2sfz
{
namespace
{
juce::String decimal (double value, int places)
{
    auto text = juce::String (value, places);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? "0" : text;
}

juce::String loopModeOf (const sf2::Zone& zone, bool drumKit)
{
    switch (zone[sf2::sampleModes] & 3)
    {
        case 1: return "loop_continuous";
        case 3: return "loop_sustain";
        default: return drumKit ? "one_shot" : "no_loop";
    }
}
} // namespace

double secondsFromTimecents (int timecents) noexcept
{
    return std::pow (2.0, juce::jlimit (-12000, 8000, timecents) / 1200.0);
}

double percentFromCentibels (int centibels) noexcept
{
    // 100 dB down is silence for a SoundFont envelope.
    if (centibels >= 1000)
        return 0.0;
    return 100.0 * std::pow (10.0, -juce::jmax (0, centibels) / 200.0);
}

Loop loopOf (const sf2::Zone& zone, const sf2::SampleHeader& sample)
{
    const std::int64_t startShift = zone[sf2::startloopAddrsOffset] + 32768LL * zone[sf2::startloopAddrsCoarseOffset];
    const std::int64_t endShift = zone[sf2::endloopAddrsOffset] + 32768LL * zone[sf2::endloopAddrsCoarseOffset];
    // PCM loop points count from the start of the whole sample chunk; an Ogg sample's count from
    // the start of its own stream.
    const std::int64_t origin = sample.isOggVorbis() ? 0 : sample.start;
    return { (std::int64_t) sample.startLoop - origin + startShift, (std::int64_t) sample.endLoop - origin + endShift };
}

juce::StringArray regionLines (const sf2::Zone& zone, const sf2::SampleHeader& sample,
                               const juce::String& samplePath, bool drumKit)
{
    const int root = zone[sf2::overridingRootKey] >= 0 ? zone[sf2::overridingRootKey]
                                                       : (sample.originalPitch <= 127 ? sample.originalPitch : 60);
    const int tune = zone[sf2::coarseTune] * 100 + zone[sf2::fineTune] + sample.pitchCorrection;
    const int sustainCb = juce::jlimit (0, 1440, zone[sf2::sustainVolEnv]);

    juce::String common;
    common << " lovel=" << zone.velocities.lo << " hivel=" << zone.velocities.hi;
    if (tune != 0)
        common << " tune=" << tune;
    if (zone[sf2::initialAttenuation] != 0)
        common << " volume=" << decimal (-juce::jmax (0, zone[sf2::initialAttenuation]) / 10.0, 1);
    if (zone[sf2::pan] != 0)
        common << " pan=" << decimal (juce::jlimit (-500, 500, zone[sf2::pan]) / 5.0, 1);

    // A SoundFont decay time is the time for a fall of 100 dB; the sampler's is the time to reach
    // the sustain level.
    const double decay = secondsFromTimecents (zone[sf2::decayVolEnv]) * juce::jmin (sustainCb, 1000) / 1000.0;
    common << " ampeg_attack=" << decimal (secondsFromTimecents (zone[sf2::attackVolEnv]), 4)
           << " ampeg_decay=" << decimal (decay, 4)
           << " ampeg_sustain=" << decimal (percentFromCentibels (sustainCb), 2)
           << " ampeg_release=" << decimal (secondsFromTimecents (zone[sf2::releaseVolEnv]), 4);

    const auto mode = loopModeOf (zone, drumKit);
    common << " loop_mode=" << mode;
    if (mode.startsWith ("loop_"))
    {
        // The sampler's loop is [loop_start, loop_end), the same span as a SoundFont loop.
        const auto loop = loopOf (zone, sample);
        common << " loop_start=" << (juce::int64) juce::jmax<std::int64_t> (0, loop.start)
               << " loop_end=" << (juce::int64) juce::jmax<std::int64_t> (0, loop.end);
    }
    if (zone[sf2::exclusiveClass] > 0)
        common << " group=" << zone[sf2::exclusiveClass] << " off_by=" << zone[sf2::exclusiveClass];

    juce::StringArray lines;
    const auto head = "<region> sample=" + samplePath;
    if (zone[sf2::scaleTuning] == 0 && zone.keys.lo != zone.keys.hi)
    {
        // Every key plays the sample at its recorded pitch.
        for (int key = zone.keys.lo; key <= zone.keys.hi; ++key)
            lines.add (head + " key=" + juce::String (key) + common);
        return lines;
    }
    const int centre = zone[sf2::scaleTuning] == 0 ? zone.keys.lo : root;
    lines.add (head + " lokey=" + juce::String (zone.keys.lo) + " hikey=" + juce::String (zone.keys.hi)
               + " pitch_keycenter=" + juce::String (centre) + common);
    return lines;
}
} // namespace sf2sfz
