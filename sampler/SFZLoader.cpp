// Loading an instrument: regions to sounds, sample files found, decoded once and shared.
#include "sampler/SFZLoader.h"
#include "sampler/WholeFileReads.h"
#include <cmath>
#include <set>

namespace
{
juce::String mebibytes (std::int64_t bytes)
{
    return juce::String ((double) bytes / 1048576.0, 1);
}

QORSound::Ptr makeSound (const RegionState& r, const juce::BigInteger& keys,
                         std::shared_ptr<const QORSampleData> data, double sourceSampleRate)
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
    s->loCC1 = r.loCC1;
    s->hiCC1 = r.hiCC1;
    s->cutoff = r.cutoff;
    s->loVel = r.loVel;
    s->hiVel = r.hiVel;
    s->rootNote = (r.pitchKeycenter == -1 ? 60 : r.pitchKeycenter) - r.transpose;
    s->sourceSampleRate = sourceSampleRate;
    s->seqPosition = r.seqPosition;
    s->seqLength = r.seqLength;
    s->loRand = r.loRand;
    s->hiRand = r.hiRand;
    return s;
}
} // namespace

SFZLoader::LoadResult SFZLoader::load (const juce::File& sfzFile, const juce::File& fallbackRoot,
                                       juce::AudioFormatManager& formatManager)
{
    LoadResult result;
    if (! wholefile::isRegularFile (sfzFile))
    {
        result.message = juce::String::fromUTF8 ("❌ Erro: Ficheiro não existe!");
        return result;
    }

    juce::StringArray lines;
    std::map<juce::String, juce::String> defines;
    preprocessSFZ (sfzFile, lines, defines);

    juce::String currentDirectory = sfzFile.getParentDirectory().getFullPathName();
    const auto merged = sfzregions::mergeRegions (sfzregions::readRegions (lines, currentDirectory));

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

        result.sounds.add (makeSound (region, entry.keys, std::move (data), sourceRate));
    }

    if (result.sounds.isEmpty() && searchFailed)
    {
        result.message = juce::String::fromUTF8 ("❌ FALHA GERAL! Ficheiro procurado:\n") + failedLocal
                         + "\nou\n" + failedFallback;
        return result;
    }

    result.message = juce::String::fromUTF8 ("✅ SUCESSO: ") + juce::String (result.sounds.size())
                     + juce::String::fromUTF8 (" regiões, ") + juce::String (fileCount) + " ficheiros, "
                     + mebibytes (loadBytes) + " MB de samples (total vivo: "
                     + mebibytes (gQorSampleBytes.load()) + " MB)";
    return result;
}
