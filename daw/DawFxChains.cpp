// The timeline's track and master effect chains as the page edits them, and the reset of every
// chain's state around an offline render. Effects come from the timeline's factory (the synth
// family); a new one is prepared outside the chain's lock when a device has started.
#include "daw/DawEngine.h"

#include "effects/chain/EffectFactory.h"

namespace
{
// Builds the confirmation log line shared by track and master adds, e.g. type "reverb" with where
// "no MASTER." gives "🎛️ FX 'reverb' no MASTER.".
juce::String fxAddedMessage (const juce::String& type, const juce::String& where)
{
    return juce::String::fromUTF8 ("🎛️ FX '") + type + "' " + where;
}
} // namespace

// --- Track chains ---------------------------------------------------------------------------------

void DawEngine::addTrackFx (int slot, const juce::String& type)
{
    auto* track = model.activeTrack (slot);
    // A slot without an active track ends the call without any log message.
    if (track == nullptr)
        return;
    auto effect = dawCreateTrackFx (type);
    // The factory returns null for a type name it does not know; the chain is then left untouched
    // and the unknown name is logged.
    if (effect == nullptr)
    {
        setLoadLog (juce::String::fromUTF8 ("❌ FX desconhecido: ") + type);
        return;
    }
    track->fx.fxChain.append (std::move (effect), true);
    setLoadLog (fxAddedMessage (type, "inserido no slot " + juce::String (slot) + "."));
}

// Like the other per-slot edits below, a slot that fails isSlot is ignored silently; the effect
// index is passed to the chain without a check here.
void DawEngine::removeTrackFx (int slot, int index)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].fx.fxChain.remove (index);
}

void DawEngine::clearTrackFx (int slot)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].fx.fxChain.clear();
}

void DawEngine::setTrackFxParam (int slot, int index, const juce::String& param, float value)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].fx.fxChain.setParameter (index, param, value);
}

void DawEngine::setTrackFxBypass (int slot, int index, bool bypass)
{
    if (DawProjectModel::isSlot (slot))
        model.tracks[(size_t) slot].fx.fxChain.setBypass (index, bypass);
}

int DawEngine::getTrackFxCount (int slot)
{
    // An invalid slot reports 0, the same count as a valid slot with an empty chain.
    return DawProjectModel::isSlot (slot) ? model.tracks[(size_t) slot].fx.fxChain.size() : 0;
}

// --- Master chain ---------------------------------------------------------------------------------

void DawEngine::addMasterFx (const juce::String& type)
{
    // The master chain draws its effects from the same factory as the track chains, so both accept
    // the same type names.
    auto effect = dawCreateTrackFx (type);
    if (effect == nullptr)
    {
        setLoadLog (juce::String::fromUTF8 ("❌ FX master desconhecido: ") + type);
        return;
    }
    masterBus.addFx (std::move (effect));
    setLoadLog (fxAddedMessage (type, "no MASTER."));
}

// The master edits take no slot, so the index goes straight to the master chain.
void DawEngine::removeMasterFx (int index) { masterBus.chain.remove (index); }
void DawEngine::clearMasterFx() { masterBus.chain.clear(); }

void DawEngine::setMasterFxParam (int index, const juce::String& param, float value)
{
    masterBus.chain.setParameter (index, param, value);
}

void DawEngine::setMasterFxBypass (int index, bool bypass) { masterBus.chain.setBypass (index, bypass); }

// --- Every chain ----------------------------------------------------------------------------------

void DawEngine::resetAllEffectTails()
{
    // Walks every entry of model.tracks, not only the active ones, before resetting the master
    // chain.
    for (auto& track : model.tracks)
        track.resetFxTails();
    masterBus.resetChain();
}
