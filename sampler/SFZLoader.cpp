// Loading an instrument: regions to sounds, sample files found, decoded once and shared.
#include "sampler/SFZLoader.h"
#include "sampler/SFZOpcodes.h"
#include <cmath>
#include <set>

namespace
{
juce::String mebibytes (std::int64_t bytes)
{
    return juce::String ((double) bytes / 1048576.0, 1);
}

QORSound::Ptr makeSound (const RegionState& r, const juce::BigInteger& keys,
                         std::shared_ptr<const QORSampleData> data, double sourceSampleRate,
                         const std::shared_ptr<const QORInstrumentControls>& controls)
{
    QORSound::Ptr s = new QORSound();
    s->data = std::move (data);
    s->keys = keys;
    s->loopMode = r.loopMode;
    s->gain = std::pow (10.0f, r.volume / 20.0f);
    s->attack = r.ampegAttack;
    s->hold = r.ampegHold;
    s->decay = r.ampegDecay;
    s->sustain = r.ampegSustain;
    s->release = r.ampegRelease;
    s->pan = r.pan;
    s->ampVeltrack = r.ampVeltrack;
    s->swLast = r.swLast;
    s->group = r.group;
    s->offBy = r.offBy;
    s->pitchLfoFreq = r.pitchLfoFreq;
    s->pitchLfoDepth = r.pitchLfoDepth;
    s->oneShot = r.loopMode == "one_shot" || r.loopMode == "one_shot_l";
    s->loopStart = r.loopStart;
    s->loopEnd = r.loopEnd;
    s->cutoff = r.cutoff;
    s->loVel = r.loVel;
    s->hiVel = r.hiVel;
    s->rootNote = (r.pitchKeycenter == -1 ? 60 : r.pitchKeycenter) - r.transpose;
    s->sourceSampleRate = sourceSampleRate;
    s->seqPosition = r.seqPosition;
    s->seqLength = r.seqLength;
    s->loRand = r.loRand;
    s->hiRand = r.hiRand;

    s->trigger = r.trigger;
    s->rtDecay = r.rtDecay;
    s->swDown = r.swDown;
    s->swUp = r.swUp;
    s->loProg = r.loProg;
    s->hiProg = r.hiProg;
    for (const auto& range : r.controllerRanges)
        if (range.lo > 0 || range.hi < 127)
            s->controllerRanges.push_back (range);
    s->offset = juce::jmax (0, r.offset);
    s->end = r.end;
    s->count = juce::jmax (0, r.count);
    // A counted region plays its repeats whatever the note-off does.
    if (s->count > 0)
        s->oneShot = true;
    s->amplitude = r.amplitude;
    for (const auto& m : r.controllerModulations)
    {
        const bool gainTarget = m.target == ControllerTarget::amplitude || m.target == ControllerTarget::volume;
        (gainTarget ? s->gainModulations : s->envelopeModulations).push_back (m);
    }
    s->controls = controls;
    return s;
}
} // namespace

SFZLoader::LoadResult SFZLoader::load (const juce::File& sfzFile, const juce::File& fallbackRoot,
                                       juce::AudioFormatManager& formatManager)
{
    LoadResult result;
    if (! sfzFile.existsAsFile())
    {
        result.message = juce::String::fromUTF8 ("❌ Erro: Ficheiro não existe!");
        return result;
    }

    juce::StringArray lines;
    std::map<juce::String, juce::String> defines;
    preprocessSFZ (sfzFile, lines, defines);

    juce::String currentDirectory = sfzFile.getParentDirectory().getFullPathName();
    auto reading = sfzregions::readRegions (lines, currentDirectory);
    const auto merged = sfzregions::mergeRegions (reading.regions);
    const auto controls = std::make_shared<const QORInstrumentControls> (reading.controls);

    std::set<const QORSampleData*> counted;
    int fileCount = 0;
    std::int64_t loadBytes = 0;
    juce::String failedLocal, failedFallback;
    bool searchFailed = false;

    for (const auto& [mergeKey, entry] : merged)
    {
        const auto& region = entry.region;
        if (region.sample.isEmpty())
            continue;

        if (region.sample.startsWithChar ('*'))
        {
            const int root = region.pitchKeycenter == -1 ? 60 : region.pitchKeycenter;
            auto builtin = sfzbuiltins::find (region.sample, root);
            if (builtin.data == nullptr)
                continue;
            auto generated = region;
            if (builtin.loops && generated.loopMode.isEmpty())
                generated.loopMode = "loop_continuous";
            const double rate = builtin.sourceSampleRate * std::pow (2.0, region.tune / 1200.0);
            result.sounds.add (makeSound (generated, entry.keys, std::move (builtin.data), rate, controls));
            continue;
        }

        const auto search = sfzsamplefiles::findSampleFile (region.sample, currentDirectory, fallbackRoot);
        if (search.found == juce::File())
        {
            searchFailed = true;
            failedLocal = search.localPattern;
            failedFallback = search.fallbackPattern;
            continue;
        }

        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (search.found));
        if (reader == nullptr)
            continue;

        double sourceRate = reader->sampleRate;
        if (region.tune != 0)
            sourceRate *= std::pow (2.0, region.tune / 1200.0);

        const auto path = search.found.getFullPathName();
        auto data = QORSamplePool::instance().find (path);
        if (data == nullptr)
        {
            auto decoded = qorsampledecode::decode (*reader);
            if (decoded.outcome == qorsampledecode::Outcome::outOfMemory)
            {
                // A half-loaded instrument would play with holes in its keyboard; give back
                // everything this load holds instead.
                result.sounds.clear();
                result.message = juce::String::fromUTF8 ("❌ Erro: memória insuficiente para descodificar ")
                                  + search.found.getFileName();
                return result;
            }
            if (decoded.data == nullptr)
                continue;
            data = QORSamplePool::instance().publish (path, std::move (decoded.data));
        }

        if (counted.insert (data.get()).second)
        {
            ++fileCount;
            loadBytes += data->byteSize();
        }

        result.sounds.add (makeSound (region, entry.keys, std::move (data), sourceRate, controls));
    }

    // Opcodes this loader does not understand are named, so that an instrument that plays
    // differently from what its author meant says why.
    const auto ignored = sfzopcodes::ignoredSummary (reading.ignored);
    const auto withIgnored = [&ignored] (const juce::String& message)
    {
        return ignored.isEmpty() ? message : message + "; " + ignored;
    };

    if (result.sounds.isEmpty() && searchFailed)
    {
        result.message = withIgnored (juce::String::fromUTF8 ("❌ FALHA GERAL! Ficheiro procurado:\n") + failedLocal
                                      + "\nou\n" + failedFallback);
        return result;
    }

    result.message = withIgnored (juce::String::fromUTF8 ("✅ SUCESSO: ") + juce::String (result.sounds.size())
                                  + juce::String::fromUTF8 (" regiões, ") + juce::String (fileCount) + " ficheiros, "
                                  + mebibytes (loadBytes) + " MB de samples (total vivo: "
                                  + mebibytes (gQorSampleBytes.load()) + " MB)");
    return result;
}
