// Note recording into pads: starting a take, the callback's capture into storage allocated once,
// sealing the take into the pad (new loop or overdub) and discarding it.
#include "studio/NoteTakeSealer.h"
#include "studio/StudioEngine.h"
#include "studio/StudioLaunchState.h"

#include <algorithm>

namespace
{
bool isChannel (int channel) { return channel >= 0 && channel < StudioEngine::numChannels; }
bool isPad (int pad) { return pad >= 0 && pad < StudioEngine::numPads; }

// Channel 9, a positive drum mode or a drum-kit channel counts as drums.
bool countsAsDrums (int channel)
{
    return channel == 9 || gChannelDrumMode[(size_t) channel].load() > 0 || gChannelIsDrumKit[(size_t) channel].load();
}
} // namespace

// Writes into storage sized in advance. Messages beyond capacity, or outside 1 to 3 bytes, are
// dropped without notice.
void StudioEngine::captureTakeMessage (int channel, const juce::MidiMessage& message, double time) noexcept
{
    auto& take = takes[(size_t) channel];
    const int size = message.getRawDataSize();
    if (take.count >= takeCapacity || size < 1 || size > 3)
        return;

    auto& slot = take.messages[(size_t) take.count++];
    slot.time = time;
    slot.size = size;
    std::copy_n (message.getRawData(), size, slot.bytes.begin());
}

// Copies under renderLock and builds the sequence after releasing it. The count goes back to zero,
// so a take can be taken out only once.
juce::MidiMessageSequence StudioEngine::takeOutTake (int channel)
{
    std::vector<CapturedMessage> captured;
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        auto& take = takes[(size_t) channel];
        captured.assign (take.messages.begin(), take.messages.begin() + take.count);
        take.count = 0;
    }

    juce::MidiMessageSequence sequence;
    for (const auto& m : captured)
        sequence.addEvent (juce::MidiMessage (m.bytes.data(), m.size, m.time));
    return sequence;
}

// Pad 99 never raises the limit. The compare-exchange loop only raises: a failed exchange reloads
// current, and the loop ends once another thread has set it to pad + 1 or more.
void StudioEngine::raiseSceneScanLimit (int pad)
{
    if (pad == 99)
        return;
    int current = sceneScanLimit.load();
    while (current < pad + 1 && ! sceneScanLimit.compare_exchange_weak (current, pad + 1))
    {
    }
}

void StudioEngine::startNoteRecording (int channel, int pad)
{
    if (! isChannel (channel) || ! isPad (pad))
        return;
    const auto c = (size_t) channel;
    const auto p = (size_t) pad;

    bool hadEvents = false;
    {
        // All recording state changes under renderLock, so the callback sees either the old state
        // or the whole new one.
        const std::lock_guard<std::mutex> guard (renderLock);
        hadEvents = padSequence[c][p].getNumEvents() > 0;
        if (hadEvents)
        {
            const double last = notetake::lastEventTime (padSequence[c][p]);
            // An existing loop makes this an overdub; its length is the last event time, or 2.0
            // when that time is zero.
            recLoopLength[c] = last > 0.0 ? last : 2.0;
            recStartRepeats[c] = padRepeatsDone[c][p].load();
        }
        takes[c].count = 0;
        // The new generation lets a later cancel tell whether its take is still the current one.
        ++takes[c].generation;
        recPad[c] = pad;
        recSamplesElapsed[c] = 0;
        recStartPhaseSec[c] = gTransportPhaseSec.load();
        recStartBandPlaying[c] = anyPadActive();
        recOverdub[c] = hadEvents;
        recActive[c] = true;
    }

    const auto where = juce::String (channel) + " Pad " + juce::String (pad);
    setEngineLog (juce::String::fromUTF8 (hadEvents ? "🟠 OVERDUB Canal " : "🔴 REC Canal ") + where);
}

void StudioEngine::stopNoteRecording (int channel)
{
    if (! isChannel (channel))
        return;
    const auto c = (size_t) channel;

    recActive[c] = false;
    // The exchange reads the overdub flag and clears it in one step. The take is emptied even when
    // the pad is invalid.
    bool overdub = recOverdub[c].exchange (false);
    const int pad = recPad[c];
    auto take = takeOutTake (channel);
    if (! isPad (pad))
        return;

    notetake::TakeContext context;
    // A non-positive tempo falls back to 120.
    context.bpm = globalBpm.load() > 0.0 ? globalBpm.load() : 120.0;
    context.barBeats = barBeats.load();
    context.drums = countsAsDrums (channel);
    context.bandPlaying = recStartBandPlaying[c];
    context.startPhaseSec = recStartPhaseSec[c];

    juce::MidiMessageSequence oldLoop;
    if (overdub)
    {
        {
            const std::lock_guard<std::mutex> guard (renderLock);
            oldLoop = padSequence[c][(size_t) pad];
        }
        context.loopLength = notetake::lastEventTime (oldLoop);
        if (context.loopLength <= 1.0e-9)
        {
            // The loop was emptied while the overdub ran: the take becomes a new loop, its
            // reference seconds turned back into seconds.
            overdub = false;
            // At 90 BPM the ratio is 0.75, so a stamp of 1.5 becomes 2.0.
            const double ratio = context.bpm / 120.0;
            for (auto* event : take)
                event->message.setTimeStamp (event->message.getTimeStamp() / ratio);
        }
    }
    context.overdub = overdub;

    const auto sealed = notetake::sealTake (take, context);
    // An empty take leaves the pad's sequence untouched.
    if (sealed.empty)
    {
        setEngineLog (juce::String::fromUTF8 ("⚪ Nada gravado (pad vazio) Canal ") + juce::String (channel + 1));
        return;
    }
    // The grid the take was snapped to is announced until the pad holds the take.
    setEngineLog (notetake::gridDetectedText (context.drums, sealed.stepsPerUnit));

    const auto p = (size_t) pad;
    if (overdub)
    {
        // The merge runs before the lock is taken, so the callback waits only for the swap.
        auto merged = notetake::mergeOverdub (oldLoop, sealed);
        const std::lock_guard<std::mutex> guard (renderLock);
        padSequence[c][p].swapWith (merged);
        const double position = padPosition[c][p];
        // Resumes after the current position so events already passed are not replayed: with
        // events at 0, 0.5 and 1.0 and position 0.5, the index becomes 2.
        int index = 0;
        while (index < padSequence[c][p].getNumEvents()
               && padSequence[c][p].getEventPointer (index)->message.getTimeStamp() <= position)
            ++index;
        padEventIndex[c][p] = index;
        padLoopLength[c][p] = notetake::lastEventTime (padSequence[c][p]);
    }
    else
    {
        auto loop = notetake::newTakeLoop (sealed, context.bpm);
        const std::lock_guard<std::mutex> guard (renderLock);
        padSequence[c][p].swapWith (loop);
        padLoopLength[c][p] = notetake::lastEventTime (padSequence[c][p]);
    }

    // Scenes scan pads up to this limit, so the newly filled pad is included.
    raiseSceneScanLimit (pad);
    const auto where = "Canal " + juce::String (channel + 1) + " Pad " + juce::String (pad + 1);
    const auto sealedText = overdub ? juce::String::fromUTF8 ("✅ Overdub somado (x") + juce::String (sealed.cycles) + "): " + where
                                    : juce::String::fromUTF8 ("✅ Gravação selada e quantizada: ") + where;
    setEngineLog (sealedText);
}

void StudioEngine::cancelNoteRecording (int channel)
{
    if (! isChannel (channel))
        return;
    const auto c = (size_t) channel;

    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> guard (renderLock);
        // The generation is read under the lock with the flags cleared. The deferred clear
        // discards the take only if no recording has started since, because startNoteRecording
        // bumps the generation.
        generation = takes[c].generation;
        recActive[c] = false;
        recOverdub[c] = false;
    }

    runPadMidiEdit ([this, c, generation] {
        const std::lock_guard<std::mutex> guard (renderLock);
        if (takes[c].generation == generation)
            takes[c].count = 0;
    });
    setEngineLog (juce::String::fromUTF8 ("🚫 REC CANCELADO Canal ") + juce::String (channel) + " (take descartado)");
}
