// Loading an instrument: regions to sounds, sample files found, decoded once (all files of a load
// at the same time) and shared.
#include "sampler/SFZLoader.h"
#include "sampler/QORDecodeWorkers.h"
#include "sampler/SFZOpcodes.h"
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
    s->setSynthesis (r.synthesis);
    return s;
}
} // namespace

SFZLoader::LoadResult SFZLoader::load (const juce::File& sfzFile, const juce::File& fallbackRoot,
                                       juce::AudioFormatManager& formatManager,
                                       const qorsampledecode::StopCheck& shouldStop)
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
    auto reading = sfzregions::readRegions (lines, currentDirectory);
    const auto merged = sfzregions::mergeRegions (reading.regions);
    const auto controls = std::make_shared<const QORInstrumentControls> (reading.controls);

    // One entry per distinct sample file of this load; files not live in the pool are opened and
    // decoded together on the shared worker threads.
    struct SampleFile
    {
        juce::File file;
        std::shared_ptr<const QORSampleData> data; // live in the pool, or published by this load
        int job = -1;                              // its decode, when it was not live
    };
    // A sound to build, in region order, once the decoding is done.
    struct PlannedSound
    {
        const MergedRegion* entry;
        RegionState region;
        std::shared_ptr<const QORSampleData> data; // built-in samples only
        double sourceRate;                         // built-in samples only; files give theirs
        int file = -1;
    };

    std::vector<SampleFile> files;
    std::vector<qorsampledecode::Job> jobs;
    std::map<juce::String, int> fileIndex;
    std::vector<PlannedSound> planned;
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
            planned.push_back ({ &entry, std::move (generated), std::move (builtin.data), rate });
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

        const auto path = search.found.getFullPathName();
        const auto [known, isNew] = fileIndex.try_emplace (path, (int) files.size());
        if (isNew)
        {
            // Live data knows its file's rate, so a warm load opens no file at all.
            auto live = QORSamplePool::instance().find (path);
            if (live != nullptr && live->fileSampleRate <= 0.0)
                live = nullptr;
            int job = -1;
            if (live == nullptr)
            {
                job = (int) jobs.size();
                jobs.push_back ({ search.found, false, 0.0, {} });
            }
            files.push_back ({ search.found, std::move (live), job });
        }
        planned.push_back ({ &entry, region, nullptr, 0.0, known->second });
    }

    // Decoded files of a stopped load are dropped unpublished: half an instrument would play
    // with holes in its keyboard.
    const bool decodedAll = qorsampledecode::decodeAll (jobs, formatManager, shouldStop);
    if (! decodedAll || (shouldStop && shouldStop()))
    {
        result.cancelled = true;
        return result;
    }

    std::set<const QORSampleData*> counted;
    int fileCount = 0;
    std::int64_t loadBytes = 0;

    for (auto& plan : planned)
    {
        auto data = std::move (plan.data);
        double sourceRate = plan.sourceRate;
        if (plan.file >= 0)
        {
            auto& file = files[(size_t) plan.file];
            auto* job = file.job >= 0 ? &jobs[(size_t) file.job] : nullptr;
            // An unreadable file gives no sound.
            if (job != nullptr && ! job->readable)
                continue;
            if (file.data == nullptr)
            {
                auto& decoded = job->result;
                if (decoded.outcome == qorsampledecode::Outcome::outOfMemory)
                {
                    // A half-loaded instrument would play with holes in its keyboard; give back
                    // everything this load holds instead.
                    result.sounds.clear();
                    result.message = juce::String::fromUTF8 ("❌ Erro: memória insuficiente para descodificar ")
                                      + file.file.getFileName();
                    return result;
                }
                if (decoded.data == nullptr)
                    continue;
                file.data = QORSamplePool::instance().publish (file.file.getFullPathName(), std::move (decoded.data));
            }
            data = file.data;

            if (counted.insert (data.get()).second)
            {
                ++fileCount;
                loadBytes += data->byteSize();
            }

            // Tuning works by the resampling ratio: the file's rate, moved by the tune.
            sourceRate = job != nullptr ? job->sampleRate : data->fileSampleRate;
            if (plan.region.tune != 0)
                sourceRate *= std::pow (2.0, plan.region.tune / 1200.0);
        }

        result.sounds.add (makeSound (plan.region, plan.entry->keys, std::move (data), sourceRate, controls));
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
