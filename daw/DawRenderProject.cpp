// Taking the render's copy of the project and rendering it block by block. The copy is taken in
// two steps: what must agree with itself (the settings, sounds, clips and chain descriptions of
// every track, and the master bus) is copied under the project's locks; effects are then built
// and prepared, and files opened, with no lock held.
#include "daw/DawRenderProject.h"

#include "daw/DawMix.h"
#include "effects/chain/EffectFactory.h"

#include <algorithm>
#include <array>
#include <map>

namespace
{
/** Any fixed value: every render draws the same random strikes on the same track. */
constexpr std::uint64_t renderRandomSeed = 0x5eed0f7a11c0ffeeull;

std::uint64_t seedForSlot (int slot) noexcept
{
    // Never 0, which would seed from the clock.
    return (renderRandomSeed ^ ((std::uint64_t) (slot + 1) * 0x9e3779b97f4a7c15ull)) | 1u;
}

/** An audio clip as the render needs it, copied under the track's clipLock. */
struct AudioClipCopy
{
    int id = -1;
    bool ready = false;
    double start = 0.0, offset = 0.0, duration = -1.0, stretch = 1.0;
    float gain = 1.0f, pan = 0.0f, fadeIn = 0.0f, fadeOut = 0.0f;
    bool muted = false, reversed = false;
    juce::String filePath, reversedFilePath;
    std::vector<float> peaks;
};

/** What a track's copy is built from besides what goes straight into its DawTrack. */
struct TrackCopy
{
    std::vector<AudioClipCopy> audioClips;
    effects::ChainDescription insertChain;
    std::map<int, effects::ChainDescription> clipChains;
};

/** Caller holds structureLock. Copies the settings, instrument and MIDI clips into copy, and
    returns the rest. */
TrackCopy copyTrack (DawTrack& live, DawTrack& copy)
{
    copy.type = live.type.load();
    copy.volume = live.volume.load();
    copy.pan = live.pan.load();
    copy.muted = live.muted.load();
    copy.soloed = live.soloed.load();
    copy.octave = live.octave.load();
    copy.semitone = live.semitone.load();
    copy.pitch = live.pitch.load();
    copy.active = true;
    copy.synth.copyInstrumentFrom (live.synth);

    TrackCopy rest;
    {
        const std::lock_guard<std::mutex> clips (live.clipLock);
        copy.midiClips = live.midiClips;
        rest.audioClips.reserve (live.audioClips.size());
        for (const auto& clip : live.audioClips)
        {
            AudioClipCopy c;
            c.id = clip->id;
            c.ready = clip->ready.load() && clip->reader != nullptr;
            c.start = clip->start;
            c.offset = clip->offset;
            c.duration = clip->duration;
            c.stretch = clip->stretch.load();
            c.gain = clip->gain.load();
            c.pan = clip->pan;
            c.fadeIn = clip->fadeIn.load();
            c.fadeOut = clip->fadeOut.load();
            c.muted = clip->muted;
            c.reversed = clip->reversed.load();
            c.filePath = clip->filePath;
            // The live clip plays backwards only once its reversed copy is open.
            if (c.reversed && clip->reversedReader != nullptr)
                c.reversedFilePath = clip->reversedFilePath;
            c.peaks = clip->peaks;
            rest.audioClips.push_back (std::move (c));
        }
    }
    {
        const std::lock_guard<std::mutex> fx (live.fx.fxLock);
        rest.insertChain = live.fx.fxChain.describeLocked();
        for (const auto& [id, slot] : live.fx.clipFx)
            if (slot != nullptr && ! slot->chain.isEmptyLocked())
                rest.clipChains[id] = slot->chain.describeLocked();
    }
    return rest;
}

/** Opens the clip's files again for the copy; null when a file that played no longer opens. */
std::unique_ptr<DawClipAudio> openClipCopy (const AudioClipCopy& c, DawRenderProject::Files files)
{
    auto clip = std::make_unique<DawClipAudio>();
    if (c.ready)
    {
        if (! clip->load (files.formats, files.diskThread, juce::File (c.filePath), &c.peaks))
            return nullptr;
        if (c.reversedFilePath.isNotEmpty())
        {
            const juce::File reversedCopy (c.reversedFilePath);
            clip->installReversedReader (DawClipAudio::openReversedReader (files.formats, files.diskThread, reversedCopy),
                                         reversedCopy);
            if (clip->reversedReader == nullptr)
                return nullptr;
        }
    }
    else
    {
        // A placeholder whose file is still decoding plays nothing, as it does live.
        clip->ready = false;
        clip->filePath = c.filePath;
    }
    clip->id = c.id;
    clip->start = c.start;
    clip->offset = c.offset;
    clip->duration = c.duration;
    clip->stretch = c.stretch;
    clip->gain = c.gain;
    clip->pan = c.pan;
    clip->fadeIn = c.fadeIn;
    clip->fadeOut = c.fadeOut;
    clip->muted = c.muted;
    clip->reversed = c.reversed;
    return clip;
}

/** Builds the copy's chains as described, for the render's format. */
void buildTrackChains (DawTrack& track, const TrackCopy& rest, const juce::dsp::ProcessSpec& spec, int maxBlock)
{
    track.prepareFx (spec, maxBlock);
    track.fx.fxChain.replace (effects::buildChain (rest.insertChain, &dawCreateTrackFx, spec), spec);
    for (const auto& [id, description] : rest.clipChains)
    {
        auto slot = std::make_unique<DawTrackFx::ClipFxSlot> (track.fx.family, track.fx.clipBufferSamples);
        slot->chain.replace (effects::buildChain (description, &dawCreateTrackFx, spec), spec);
        const std::lock_guard<std::mutex> guard (track.fx.fxLock);
        track.fx.clipFx[id] = std::move (slot);
    }
}
} // namespace

DawRenderProject::DawRenderProject (const Format& formatToUse)
    : format (formatToUse), mix (2, formatToUse.maxBlockSamples)
{
}

DawRenderProject::~DawRenderProject() = default;

std::unique_ptr<DawRenderProject> DawRenderProject::capture (DawProjectModel& model, QorMasterBus& liveMaster,
                                                             const Format& format, Files files, juce::String& failure)
{
    std::unique_ptr<DawRenderProject> project (new DawRenderProject (format));

    // Voices and buffers are made before the lock, for the tracks active now; a track created
    // meanwhile gets its copy under the lock.
    std::array<std::unique_ptr<DawTrack>, DawProjectModel::numSlots> made;
    for (int slot = 0; slot < DawProjectModel::numSlots; ++slot)
        if (model.tracks[(size_t) slot].active.load())
            made[(size_t) slot] = std::make_unique<DawTrack>();

    std::vector<TrackCopy> rests;
    effects::ChainDescription masterChain;
    {
        const std::lock_guard<std::mutex> structure (model.structureLock);
        for (int slot = 0; slot < DawProjectModel::numSlots; ++slot)
        {
            auto& live = model.tracks[(size_t) slot];
            if (! live.active.load())
                continue;
            auto& copy = made[(size_t) slot];
            if (copy == nullptr)
                copy = std::make_unique<DawTrack>();
            rests.push_back (copyTrack (live, *copy));
            project->tracks.push_back ({ slot, std::move (copy), {} });
        }
        const std::lock_guard<std::mutex> masterLock (liveMaster.lock);
        masterChain = liveMaster.chain.describeLocked();
        project->master.gain = liveMaster.gain.load();
        project->master.fadeInSeconds = liveMaster.fadeInSeconds.load();
        project->master.fadeOutSeconds = liveMaster.fadeOutSeconds.load();
    }

    const juce::dsp::ProcessSpec spec { format.sampleRate, (juce::uint32) format.maxBlockSamples, 2 };
    {
        const std::lock_guard<std::mutex> masterLock (project->master.lock);
        project->master.fx.spec = spec;
    }
    project->master.chain.replace (effects::buildChain (masterChain, &dawCreateTrackFx, spec), spec);

    for (size_t i = 0; i < project->tracks.size(); ++i)
    {
        auto& rendered = project->tracks[i];
        auto& track = *rendered.track;
        track.prepareToRender (format.sampleRate, format.maxBlockSamples);
        buildTrackChains (track, rests[i], spec, format.maxBlockSamples);
        for (const auto& c : rests[i].audioClips)
        {
            auto clip = openClipCopy (c, files);
            if (clip == nullptr)
            {
                failure = juce::String::fromUTF8 ("EXPORT ERRO: não abriu o arquivo do clip: ") + juce::File (c.filePath).getFileName();
                return nullptr;
            }
            track.audioClips.push_back (std::move (clip));
        }
        // The same round-robin positions and random strikes on every render of the project.
        track.synth.restartChoices (seedForSlot (rendered.slot));
        rendered.buffer.setSize (2, format.maxBlockSamples);
        project->lengthBeats = std::max (project->lengthBeats, track.getEndBeats (format.bpm));
    }
    return project;
}

void DawRenderProject::renderBlock (juce::AudioBuffer<float>& output, int numSamples, double startBeat) noexcept
{
    const int n = std::clamp (numSamples, 0, format.maxBlockSamples);
    if (n < 1)
        return;
    const double secondsPerBeat = 60.0 / format.bpm;
    dawmix::TrackBlock block;
    block.timing = { n, startBeat, secondsPerBeat * format.sampleRate, secondsPerBeat, format.bpm };
    block.playing = true;
    block.tempoValid = true;
    block.offline = true;
    const double endBeat = startBeat + n / block.timing.samplesPerBeat;

    // Each track into its own buffer; only the sum below depends on the order.
    for (auto& rendered : tracks)
        dawmix::renderTrack (*rendered.track, rendered.buffer, block);

    bool anySolo = false;
    for (const auto& rendered : tracks)
        anySolo = anySolo || rendered.track->soloed.load();
    mix.clear (0, n);
    for (const auto& rendered : tracks)
        if (dawmix::isHeard (*rendered.track, anySolo))
            dawmix::addToMix (*rendered.track, rendered.buffer, mix, n);

    {
        const std::lock_guard<std::mutex> masterLock (master.lock);
        master.chain.processLocked (mix, n);
    }
    dawmix::applyMasterGain (master, mix, n, secondsPerBeat, startBeat, endBeat, true, lengthBeats);
    dawmix::sanitise (mix, n);
    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, mix, ch, 0, n);
}
