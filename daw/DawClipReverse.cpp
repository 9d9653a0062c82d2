// Reverse playback of audio clips: the clip's flag, and the job that finds or writes the reversed
// copy of its file (QorReverseCache) and installs a reader of it on the clip. The job runs on the
// clip-load pool and installs its reader only on the clip it was made for: same track generation,
// same id, same file.
#include "daw/DawEngine.h"

#include "audio/QorReverseCache.h"

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

DawClipAudio* findAudioClip (DawTrack& track, int id) noexcept
{
    for (auto& clip : track.audioClips)
        if (clip->id == id)
            return clip.get();
    return nullptr;
}
} // namespace

int DawTrack::setAudioClipReversed (int id, bool reversed, juce::String& path, juce::int64& lengthInSamples)
{
    const std::lock_guard<std::mutex> lock (clipLock);
    auto* clip = findAudioClip (*this, id);
    if (clip == nullptr)
        return -1;
    clip->reversed = reversed;
    // A placeholder only keeps the flag: its decode job asks for the copy once the file is open.
    if (! reversed || clip->reversedReader != nullptr || clip->reader == nullptr || clip->preparingReverse.load())
        return 0;
    clip->preparingReverse = true;
    path = clip->filePath;
    lengthInSamples = clip->lengthInSamples;
    return 1;
}

bool DawEngine::setClipReverse (int slot, int clipId, bool reversed)
{
    if (! DawProjectModel::isSlot (slot))
        return false;
    juce::String path;
    juce::int64 length = 0;
    const int outcome = model.tracks[(size_t) slot].setAudioClipReversed (clipId, reversed, path, length);
    if (outcome == 1)
        scheduleClipReversePrep (slot, clipId, path, length);
    if (outcome == -1)
        return false;
    model.bumpRevision();
    return true;
}

void DawEngine::scheduleClipReversePrep (int slot, int clipId, const juce::String& path, juce::int64 lengthInSamples)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    const int generation = model.tracks[(size_t) slot].generation.load();
    loaders.clipLoadPool.addJob ([weak = weak_from_this(), this, slot, clipId, path, lengthInSamples, generation] {
        // The destructor waits for running jobs, so `this` stays valid once this check passed.
        if (! weak.expired())
            prepareReversedCopy (slot, clipId, path, lengthInSamples, generation);
    });
}

void DawEngine::prepareReversedCopy (int slot, int clipId, const juce::String& path, juce::int64 lengthInSamples,
                                     int generation)
{
    auto& track = model.tracks[(size_t) slot];
    const auto clearPreparing = [&] {
        const std::lock_guard<std::mutex> lock (track.clipLock);
        if (auto* clip = findAudioClip (track, clipId))
            clip->preparingReverse = false;
    };
    if (track.generation.load() != generation)
    {
        clearPreparing();
        return;
    }

    const auto copy = QorReverseCache::reversedCopyOf (loaders.formatManager, juce::File (path), lengthInSamples);
    auto reader = copy == juce::File() ? nullptr
                                       : DawClipAudio::openReversedReader (loaders.formatManager, loaders.diskThread, copy);
    if (reader == nullptr)
    {
        clearPreparing();
        model.setLoadLog (utf8 ("❌ INVERTER: falha ao preparar a cópia invertida."));
        return;
    }

    bool installed = false;
    {
        const std::lock_guard<std::mutex> lock (track.clipLock);
        auto* clip = track.generation.load() == generation ? findAudioClip (track, clipId) : nullptr;
        if (clip != nullptr)
        {
            clip->preparingReverse = false;
            if (clip->filePath == path)
            {
                // The previous reader (if any) comes back in `reader`, freed after the lock.
                reader = clip->installReversedReader (std::move (reader), copy);
                installed = true;
            }
        }
    }
    reader.reset();
    model.setLoadLog (installed ? utf8 ("🔁 Clip invertido pronto.")
                                : utf8 ("⏭️ INVERTER: clip mudou durante a preparação — descartado."));
}
