// The chains of single clips as the page edits them. A clip's slot (its chain and the buffer the
// clip renders into) is made on the editing thread, its buffer already as long as the longest
// block the engine renders, and lives until its last effect, its clip or its track goes.
#include "daw/DawEngine.h"

#include "effects/chain/EffectFactory.h"

namespace
{
bool sameFormat (const juce::dsp::ProcessSpec& a, const juce::dsp::ProcessSpec& b) noexcept
{
    return a.sampleRate == b.sampleRate && a.maximumBlockSize == b.maximumBlockSize && a.numChannels == b.numChannels;
}

/** The clip's slot (with or without effects), or null. Caller holds fxLock. */
DawTrackFx::ClipFxSlot* slotLocked (DawTrackFx& fx, int clipId) noexcept
{
    const auto found = fx.clipFx.find (clipId);
    return found != fx.clipFx.end() ? found->second.get() : nullptr;
}

/** Calls edit on the clip's slot under fxLock when the slot exists. */
template <typename Edit>
void editSlot (DawProjectModel& model, int slot, int clipId, Edit&& edit)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    auto& fx = model.tracks[(size_t) slot].fx;
    const std::lock_guard<std::mutex> guard (fx.fxLock);
    if (auto* clipSlot = slotLocked (fx, clipId))
        edit (*clipSlot);
}
} // namespace

void DawEngine::addClipFx (int slot, int clipId, const juce::String& type)
{
    auto* track = model.activeTrack (slot);
    if (track == nullptr || clipId < 0)
        return;
    auto effect = dawCreateTrackFx (type);
    if (effect == nullptr)
    {
        setLoadLog (juce::String::fromUTF8 ("❌ FX desconhecido: ") + type);
        return;
    }

    auto& fx = track->fx;
    juce::dsp::ProcessSpec spec {};
    int bufferSamples = 0;
    bool hasSlot = false;
    {
        const std::lock_guard<std::mutex> guard (fx.fxLock);
        spec = fx.family.spec;
        bufferSamples = fx.clipBufferSamples;
        hasSlot = slotLocked (fx, clipId) != nullptr;
    }

    // Delay lines and buffers are allocated here, outside the lock the audio thread tries.
    if (spec.sampleRate > 0.0)
    {
        effect->prepare (spec);
        effect->reset();
    }
    std::unique_ptr<DawTrackFx::ClipFxSlot> created;
    if (! hasSlot)
        created = std::make_unique<DawTrackFx::ClipFxSlot> (fx.family, bufferSamples);

    {
        const std::lock_guard<std::mutex> guard (fx.fxLock);
        // A device that started meanwhile is caught up before the audio thread sees anything.
        if (fx.family.spec.sampleRate > 0.0 && ! sameFormat (spec, fx.family.spec))
            effect->prepare (fx.family.spec);
        auto* target = slotLocked (fx, clipId);
        if (target == nullptr)
        {
            if (created == nullptr)
                created = std::make_unique<DawTrackFx::ClipFxSlot> (fx.family, fx.clipBufferSamples);
            if (created->buffer.getNumSamples() < fx.clipBufferSamples)
                created->buffer.setSize (2, fx.clipBufferSamples);
            target = created.get();
            fx.clipFx.emplace (clipId, std::move (created));
        }
        target->chain.appendLocked (std::move (effect));
    }
    setLoadLog (juce::String::fromUTF8 ("🎛️ FX '") + type + "' no clipe " + juce::String (clipId) + " (slot "
                + juce::String (slot) + ").");
}

void DawEngine::removeClipFx (int slot, int clipId, int index)
{
    if (! DawProjectModel::isSlot (slot))
        return;
    auto& fx = model.tracks[(size_t) slot].fx;
    std::unique_ptr<DawTrackFx::ClipFxSlot> erased;
    std::unique_ptr<AudioEffect> removed;
    const std::lock_guard<std::mutex> guard (fx.fxLock);
    const auto found = fx.clipFx.find (clipId);
    if (found == fx.clipFx.end())
        return;
    auto& chain = found->second->chain;
    removed = chain.takeLocked (index);
    // An invalid index still drops a slot that holds nothing.
    if (chain.isEmptyLocked())
    {
        erased = std::move (found->second);
        fx.clipFx.erase (found);
    }
}

void DawEngine::clearClipFx (int slot, int clipId)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].eraseClipFx (clipId);
}

void DawEngine::setClipFxParam (int slot, int clipId, int index, const juce::String& param, float value)
{
    editSlot (model, slot, clipId, [&] (DawTrackFx::ClipFxSlot& s) { s.chain.setParameterLocked (index, param, value); });
}

void DawEngine::setClipFxBypass (int slot, int clipId, int index, bool bypass)
{
    editSlot (model, slot, clipId, [&] (DawTrackFx::ClipFxSlot& s) { s.chain.setBypassLocked (index, bypass); });
}

int DawEngine::getClipFxCount (int slot, int clipId)
{
    int count = 0;
    editSlot (model, slot, clipId, [&] (DawTrackFx::ClipFxSlot& s) { count = s.chain.sizeLocked(); });
    return count;
}
