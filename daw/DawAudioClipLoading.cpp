// Audio clips: the placeholder added at once, and the decode job that swaps the decoded clip in,
// carrying over whatever the page edited meanwhile.
#include "daw/DawEngine.h"

#include "daw/DawPaths.h"

#include <algorithm>

using dawclips::beatsWithin;

namespace
{
constexpr int readAheadSettleMs = 80;

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** Copies what the page may have edited on the placeholder onto the decoded clip. */
void carryOverEdits (const DawClipAudio& placeholder, DawClipAudio& decoded)
{
    decoded.id = placeholder.id;
    decoded.start = placeholder.start;
    decoded.gain = placeholder.gain.load();
    decoded.stretch = std::clamp (placeholder.stretch.load(), 0.25, 4.0);
    decoded.fadeIn = std::clamp (placeholder.fadeIn.load(), 0.0f, 30.0f);
    decoded.fadeOut = std::clamp (placeholder.fadeOut.load(), 0.0f, 30.0f);
    decoded.reversed = placeholder.reversed.load();
    decoded.pan = placeholder.pan;
    decoded.muted = placeholder.muted;
    if (placeholder.pendingTrim)
        decoded.setTrim (placeholder.pendingOffset, placeholder.pendingDuration);
}
} // namespace

int DawEngine::addAudioClipFromFile (int slot, const juce::String& path, double startBeats)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr)
    {
        model.setLoadLog (utf8 ("❌ ERRO: slot inválido ou faixa inativa (") + juce::String (slot) + ").");
        return -1;
    }
    if (track->type.load() != DawTrack::audioTrack)
    {
        model.setLoadLog (utf8 ("❌ ERRO: o slot ") + juce::String (slot) + utf8 (" não é uma faixa de Áudio."));
        return -1;
    }
    const auto file = dawpaths::resolveAgainstRoot (model.getRootPath(), path);
    if (! file.existsAsFile())
    {
        model.setLoadLog (utf8 ("❌ ERRO: Áudio não encontrado: ") + path);
        return -1;
    }

    auto placeholder = std::make_unique<DawClipAudio>();
    placeholder->ready = false;
    placeholder->start = beatsWithin (startBeats, 0.0, 0.0);
    placeholder->filePath = file.getFullPathName();
    const auto added = track->addAudioClip (std::move (placeholder));
    const int clipId = added.first, generation = added.second;
    model.bumpRevision();

    model.setLoadLog (utf8 ("⏳ Carregando áudio em background: ") + file.getFileName());
    loaders.clipLoadPool.addJob ([weak = weak_from_this(), this, slot, clipId, file, generation] {
        // The destructor waits for running jobs, so `this` stays valid once this check passed.
        if (! weak.expired())
            decodeAudioClip (slot, clipId, file, generation);
    });
    return clipId;
}

void DawEngine::decodeAudioClip (int slot, int clipId, const juce::File& file, int generation)
{
    auto& track = model.tracks[(size_t) slot];
    const auto discarded = utf8 ("⏭️ Clip de áudio descartado (faixa mudou): ") + file.getFileName();
    // A job of a track reset before it began ends without a word: its message would cover newer
    // ones about the track now in the slot.
    if (track.generation.load() != generation)
        return;

    auto decoded = std::make_unique<DawClipAudio>();
    if (! decoded->load (loaders.formatManager, loaders.diskThread, file, nullptr, DawLoaders::currentJobShouldExit))
    {
        if (DawLoaders::currentJobShouldExit())
            return;
        // Judged under the clip lock: a reset in between gives the new track the same ids.
        const bool removed = track.removeClipOfGeneration (clipId, generation);
        if (removed)
            model.bumpRevision();
        model.setLoadLog (utf8 ("❌ ERRO: falha ao decodificar: ") + file.getFileName());
        return;
    }

    // Let the disk thread read ahead before the clip can be heard.
    for (int waited = 0; waited < readAheadSettleMs; waited += 10)
    {
        if (DawLoaders::currentJobShouldExit())
            return;
        juce::Thread::sleep (10);
    }

    bool replaced = false;
    bool reversedWanted = false;
    {
        const std::lock_guard<std::mutex> lock (track.clipLock);
        if (track.generation.load() == generation)
        {
            for (auto& clip : track.audioClips)
            {
                if (clip->id != clipId)
                    continue;
                carryOverEdits (*clip, *decoded);
                std::swap (clip, decoded);
                replaced = true;
                reversedWanted = clip->reversed.load();
                break;
            }
        }
    }
    // `decoded` now holds whichever clip left (or never joined) the list; it is freed here,
    // outside the lock the audio thread tries.
    decoded.reset();

    if (replaced)
    {
        model.bumpRevision();
        model.setLoadLog (utf8 ("✅ Clip de áudio pronto: ") + file.getFileName());
        // A placeholder reversed by the page gets its reversed copy now that the file is open.
        if (reversedWanted)
        {
            juce::String path;
            juce::int64 length = 0;
            const int outcome = track.setAudioClipReversed (clipId, true, path, length);
            if (outcome == 1)
                scheduleClipReversePrep (slot, clipId, path, length);
            if (outcome != -1)
                model.bumpRevision();
        }
    }
    else
    {
        model.setLoadLog (discarded);
    }
}
