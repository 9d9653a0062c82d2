// How notes reach the studio's samplers without any thread but the audio thread touching a voice:
// the live queue that the MIDI and message threads write, the per-channel store that keeps a
// block's events when the sampler could not be locked, releases asked for by other threads, and
// the replacement of a channel's instrument with its old sounds freed off the audio thread.
#include "studio/StudioEngine.h"

namespace
{
bool isChannel (int channel) noexcept { return channel >= 0 && channel < StudioEngine::numChannels; }
} // namespace

void StudioEngine::queueLiveMessage (int channel, const juce::MidiMessage& message) noexcept
{
    if (! isChannel (channel))
        return;
    // A dropped note-on only goes unheard; a dropped note-off would hang its note.
    if (! liveNotes.push (channel, message) && ! message.isNoteOn())
        requestNoteRelease (channel, true);
}

void StudioEngine::releaseEveryChannel (bool allowTailOff) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        requestNoteRelease (c, allowTailOff);
}

void StudioEngine::takeLiveNotes() noexcept
{
    liveNotes.drain ([this] (int channel, const juce::uint8* bytes, int size) {
        if (isChannel (channel))
            channelMidi[(size_t) channel].addEvent (bytes, size, 0);
    });
}

void StudioEngine::deferChannelMidi (int channel) noexcept
{
    auto& store = deferredMidi[(size_t) channel];
    const auto keep = [&store] (DeferredMidiEvent event) {
        if (store.count >= DeferredMidi::capacity)
            return false;
        store.events[(size_t) store.count++] = event;
        return true;
    };

    // A release asked for before this block belongs before the block's own events.
    bool kept = true;
    if (const int release = pendingNoteRelease[(size_t) channel].exchange (0); release != 0)
        kept = keep ({ release == 1 ? DeferredMidiEvent::releaseWithTailOff : DeferredMidiEvent::releaseAtOnce, 0, {} });

    for (const auto metadata : channelMidi[(size_t) channel])
    {
        if (! kept)
            break;
        if (metadata.numBytes < 1 || metadata.numBytes > 3)
            continue;
        DeferredMidiEvent event;
        event.size = (juce::uint8) metadata.numBytes;
        std::copy_n (metadata.data, metadata.numBytes, event.bytes);
        kept = keep (event);
    }

    // Whatever found no room is replaced by a release of every note played so far.
    if (! kept)
        requestNoteRelease (channel, true);
}

void StudioEngine::playDeferredMidi (int channel) noexcept
{
    auto& store = deferredMidi[(size_t) channel];
    auto& synth = channelSynths[(size_t) channel];
    for (int i = 0; i < store.count; ++i)
    {
        const auto& event = store.events[(size_t) i];
        if (event.kind == DeferredMidiEvent::message)
            synth.handleMessageNow (juce::MidiMessage (event.bytes, (int) event.size));
        else
            synth.allNotesOff (0, event.kind == DeferredMidiEvent::releaseWithTailOff);
    }
    store.count = 0;
}

void StudioEngine::clearChannelInstrument (int channel)
{
    if (! isChannel (channel))
        return;

    // Declared before the lock so that the old sounds are freed after it is released.
    juce::ReferenceCountedArray<juce::SynthesiserSound> retired;
    const std::lock_guard<std::mutex> guard (renderLock);
    channelSynths[(size_t) channel].retireSounds (retired);
    deferredMidi[(size_t) channel].count = 0;
}
