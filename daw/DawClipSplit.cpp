// Splitting an audio clip in two: the left part stays the clip it was, the right part is a new clip
// with its own reader on the same file. Together they play exactly the material the clip played,
// at its stretch; only the minimum fades meet at the cut.
#include "daw/DawEngine.h"

#include <algorithm>

using dawclips::finiteOr;

namespace
{
/** No part of a split may hold less material than this (file seconds). */
constexpr double minimumPartSeconds = 0.02;

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

bool DawTrack::snapshotAudioClip (int id, AudioClipSnapshot& snapshot)
{
    const std::lock_guard<std::mutex> lock (clipLock);
    for (const auto& clip : audioClips)
    {
        if (clip->id != id)
            continue;
        snapshot.filePath = clip->filePath;
        snapshot.start = clip->start;
        snapshot.offset = clip->offset;
        snapshot.visibleSeconds = clip->visibleSeconds();
        snapshot.stretch = clip->stretch.load();
        snapshot.gain = clip->gain.load();
        snapshot.peaks = clip->peaks;
        snapshot.reversed = clip->reversed.load();
        return true;
    }
    return false;
}

int DawTrack::applySplit (int id, std::unique_ptr<DawClipAudio> right, double leftDuration, double leftOffset)
{
    if (right == nullptr || right->reader == nullptr)
        return -1;
    const std::lock_guard<std::mutex> lock (clipLock);
    const auto left = std::find_if (audioClips.begin(), audioClips.end(), [id] (const auto& c) { return c->id == id; });
    if (left == audioClips.end())
        return -1;

    auto& original = **left;
    original.setTrim (leftOffset < 0.0 ? original.offset : leftOffset, leftDuration);
    right->pan = original.pan;
    right->muted = original.muted;
    // The fade-out belonged to the end of the material, which is now the right part's end.
    right->fadeOut = original.fadeOut.load();
    original.fadeOut = 0.0f;
    right->id = nextClipId++;
    const int newId = right->id;
    audioClips.push_back (std::move (right));
    rewriteClipCount();
    return newId;
}

int DawEngine::splitAudioClip (int slot, int clipId, double splitBeat)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr)
    {
        model.setLoadLog (utf8 ("❌ ERRO (split): slot inválido ou faixa inativa (") + juce::String (slot) + ").");
        return -1;
    }
    const double bpm = transport.bpm.load();
    if (! (bpm > 0.0))
        return -1;

    DawTrack::AudioClipSnapshot clip;
    if (! track->snapshotAudioClip (clipId, clip))
    {
        model.setLoadLog (utf8 ("❌ ERRO (split): clip ") + juce::String (clipId) + utf8 (" não encontrado."));
        return -1;
    }

    // Beats after the clip start are stretched seconds: the file material up to the cut is that
    // time divided by the stretch.
    const double cut = 60.0 / bpm * (finiteOr (splitBeat, -1.0) - clip.start) / clip.stretch;
    if (! (cut > minimumPartSeconds && cut < clip.visibleSeconds - minimumPartSeconds))
    {
        model.setLoadLog (utf8 ("❌ ERRO (split): ponto de corte fora do clip."));
        return -1;
    }

    const juce::File file (clip.filePath);
    if (! file.existsAsFile())
    {
        model.setLoadLog (utf8 ("❌ ERRO (split): ficheiro desapareceu: ") + clip.filePath);
        return -1;
    }
    auto right = std::make_unique<DawClipAudio>();
    if (! right->load (loaders.formatManager, loaders.diskThread, file, &clip.peaks))
    {
        model.setLoadLog (utf8 ("❌ ERRO (split): falha ao abrir o reader do clone."));
        return -1;
    }

    right->start = std::max (splitBeat, 0.0);
    right->gain = clip.gain;
    right->stretch = clip.stretch;
    const double rightSeconds = clip.visibleSeconds - cut;
    double leftOffset = -1.0;
    if (clip.reversed)
    {
        // Heard backwards, the left part is the end of the region and the right part its start.
        right->setTrim (clip.offset, rightSeconds);
        right->reversed = true;
        leftOffset = clip.offset + rightSeconds;
    }
    else
    {
        right->setTrim (clip.offset + cut, rightSeconds);
    }

    const int newId = track->applySplit (clipId, std::move (right), cut, leftOffset);
    if (newId < 0)
    {
        model.setLoadLog (utf8 ("❌ ERRO (split): o clip original foi removido durante a operação."));
        return -1;
    }
    if (clip.reversed)
        setClipReverse (slot, newId, true);

    model.setLoadLog (utf8 ("✂️ Split OK: clip ") + juce::String (clipId) + utf8 (" → novo clip ")
                      + juce::String (newId) + ".");
    model.bumpRevision();
    return newId;
}
