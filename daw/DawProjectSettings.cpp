// The read-back of what a saved project needs beyond the status and clip reports: transport
// options, the master bus, and each track's instrument, pitch settings, chains and clip trims.
#include "daw/DawEngine.h"

#include <map>

DawProjectSettings DawEngine::getProjectSettings()
{
    DawProjectSettings settings;
    settings.metronome = transport.metronomeEnabled.load();
    settings.loopEnabled = transport.loopEnabled.load();
    settings.loopStartBeats = transport.loopStartBeats.load();
    settings.loopEndBeats = transport.loopEndBeats.load();
    settings.masterVolume = masterBus.gain.load();
    settings.masterFadeInSeconds = masterBus.fadeInSeconds.load();
    settings.masterFadeOutSeconds = masterBus.fadeOutSeconds.load();
    settings.masterEffects = masterBus.chain.describe();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* track = model.activeTrack (slot);
        if (track == nullptr)
            continue;
        DawProjectSettings::Track entry;
        entry.slot = slot;
        entry.instrument = model.getTrackInstrument (slot);
        entry.octave = track->octave.load();
        entry.semitone = track->semitone.load();
        entry.pitch = track->pitch.load();
        entry.effects = track->fx.fxChain.describe();

        std::map<int, DawProjectSettings::Clip> clips;
        {
            const std::lock_guard<std::mutex> lock (track->clipLock);
            for (const auto& clip : track->audioClips)
            {
                // A clip still decoding holds its trim as pending until the file is open.
                const double duration = clip->pendingTrim ? clip->pendingDuration : clip->duration;
                if (duration > 0.0)
                    clips[clip->id] = { clip->id, duration, {} };
            }
        }
        {
            const std::lock_guard<std::mutex> lock (track->fx.fxLock);
            for (const auto& [id, chain] : track->fx.clipFx)
            {
                if (chain == nullptr || chain->chain.isEmptyLocked())
                    continue;
                auto& clip = clips[id];
                clip.id = id;
                clip.effects = chain->chain.describeLocked();
            }
        }
        for (auto& [id, clip] : clips)
            entry.clips.push_back (std::move (clip));
        settings.tracks.push_back (std::move (entry));
    }
    return settings;
}
