// SFZ instruments in timeline tracks: loads on a command worker or on the instrument pool, one at a
// time engine-wide, each reported in the loading message. A load captures the track's generation
// when it is asked for, so a track removed or re-created before the load ends never gets the old
// request's instrument. Decoding runs without any engine lock; structureLock is held only to take
// the old sounds out and to put the new ones in. A load stops between sample files when the
// engine stops its loads or the pool asks its job to end.
#include "daw/DawEngine.h"

#include "daw/DawPaths.h"
#include "sampler/SFZLoader.h"

namespace
{
constexpr int busyPollMs = 50;
constexpr juce::uint32 busyWaitLimitMs = 60000;
constexpr juce::int64 bytesPerMiB = 1 << 20;

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** Frees the busy flag however the load ends. */
struct BusyFlagRelease
{
    std::atomic<bool>& flag;
    ~BusyFlagRelease() { flag = false; }
};
} // namespace

bool DawEngine::loadTrackInstrument (int slot, const juce::String& instrument)
{
    if (! DawProjectModel::isSlot (slot))
    {
        model.setLoadLog (utf8 ("❌ ERRO: slot inválido (") + juce::String (slot) + ").");
        return false;
    }
    return loadTrackInstrumentImpl (slot, instrument, model.tracks[(size_t) slot].generation.load());
}

void DawEngine::loadTrackInstrumentAsync (int slot, const juce::String& instrument)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    // The generation is taken now: a track replaced while the job waits is not loaded into.
    const int generation = model.tracks[(size_t) slot].generation.load();
    loaders.instrumentPool.addJob ([weak = weak_from_this(), this, slot, instrument, generation] {
        // The destructor waits for running jobs, so `this` stays valid once this check passed.
        if (! weak.expired())
            loadTrackInstrumentImpl (slot, instrument, generation);
    });
}

bool DawEngine::loadTrackInstrumentImpl (int slot, const juce::String& instrument, int generation)
{
    if (model.activeTrack (slot) == nullptr)
    {
        model.setLoadLog (utf8 ("❌ ERRO: slot inválido ou faixa inativa (") + juce::String (slot) + ").");
        return false;
    }
    auto& track = model.tracks[(size_t) slot];
    const auto discarded = utf8 ("⏭️ [DAW] Load descartado (faixa ") + juce::String (slot) + utf8 (" mudou): ") + instrument;

    // The pool's job is taken here, on its own thread: the decoding threads ask the check too.
    const auto* poolJob = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    const auto stopped = [this, poolJob] {
        return instrumentLoadsStopped.load() || (poolJob != nullptr && poolJob->shouldExit());
    };

    if (stopped())
        return false;
    const auto waitStart = juce::Time::getMillisecondCounter();
    for (bool idle = false; ! instrumentLoadBusy.compare_exchange_strong (idle, true); idle = false)
    {
        // An engine shutting down stops waiting at once.
        if (stopped())
            return false;
        if (juce::Time::getMillisecondCounter() - waitStart >= busyWaitLimitMs)
        {
            model.setLoadLog (utf8 ("❌ ERRO: timeout à espera de outro carregamento."));
            return false;
        }
        juce::Thread::sleep (busyPollMs);
    }
    const BusyFlagRelease release { instrumentLoadBusy };

    model.setLoadLog (utf8 ("⏳ [DAW] A carregar: ") + instrument);

    // The old instrument goes silent and leaves the track now; its sounds (and their samples)
    // are freed after the lock, so the audio thread skips as little as possible.
    juce::ReferenceCountedArray<juce::SynthesiserSound> retired;
    {
        const std::lock_guard<std::mutex> structure (model.structureLock);
        if (! track.active.load() || track.generation.load() != generation)
        {
            model.setLoadLog (discarded);
            return false;
        }
        track.synth.retireSounds (retired);
        model.setTrackInstrument (slot, {});
    }
    retired.clear();

    const auto rootPath = model.getRootPath();
    const juce::File root = juce::File::isAbsolutePath (rootPath) ? juce::File (rootPath) : juce::File();
    const auto file = dawpaths::resolveAgainstRoot (rootPath, instrument);
    if (! file.existsAsFile())
    {
        juce::String looked = instrument;
        if (juce::File::isAbsolutePath (instrument))
            looked = juce::File (instrument).getFullPathName();
        else if (root != juce::File())
            looked = root.getChildFile (instrument).getFullPathName();
        model.setLoadLog (utf8 ("❌ ERRO: Ficheiro não encontrado: ") + looked + " (rootPath: " + rootPath + ")");
        return false;
    }

    const auto before = readProcessFootprintBytes();
    auto loaded = SFZLoader::load (file, root, loaders.formatManager, stopped);
    if (loaded.cancelled)
    {
        model.setLoadLog (utf8 ("⏹️ [DAW] Carregamento interrompido: ") + instrument);
        return false;
    }

    bool added = false;
    if (! loaded.sounds.isEmpty())
    {
        const std::lock_guard<std::mutex> structure (model.structureLock);
        if (track.active.load() && track.generation.load() == generation)
        {
            for (auto* sound : loaded.sounds)
                track.synth.addSound (sound);
            model.setTrackInstrument (slot, instrument);
            added = true;
        }
    }

    if (loaded.sounds.isEmpty())
    {
        model.setLoadLog (utf8 ("❌ ERRO: O SFZ foi lido, mas 0 amostras carregadas.") + "\n" + loaded.message);
        return false;
    }
    if (! added)
    {
        model.setLoadLog (discarded);
        return false;
    }

    const auto after = readProcessFootprintBytes();
    juce::String ram;
    if (before >= 0 && after >= 0)
        ram << " | RAM +" << (after - before) / bytesPerMiB << " MB (processo: " << after / bytesPerMiB << " MB)";
    model.setLoadLog (utf8 ("✅ SUCESSO: ") + juce::String (loaded.sounds.size()) + " amostras prontas no slot "
                      + juce::String (slot) + ": " + instrument + ram + "\n" + loaded.message);
    model.bumpRevision();
    return true;
}
