// The pad sequencer of the studio callback: steps every playing pad's MIDI loop through the block,
// wraps loops, starts pads waiting to join at the longest loop's downbeat, follows the loop master
// of free play and advances the scene run.
#include "studio/StudioEngine.h"
#include "studio/StudioLaunchState.h"

#include <cmath>

namespace
{
constexpr int maxWrapsPerBlock = 64;
constexpr int drumMidiChannel = 10;

// Maps a time inside the block to a sample offset by proportion, clamped to 0..numSamples-1. For
// example, 0.005 into a 0.02 block of 512 samples gives 128. A block time of almost zero returns 0
// instead of dividing.
int blockOffset (double loopTimeIntoBlock, double blockLoopTime, int numSamples) noexcept
{
    if (blockLoopTime <= 1.0e-12)
        return 0;
    return juce::jlimit (0, numSamples - 1, (int) (loopTimeIntoBlock / blockLoopTime * numSamples));
}

// Notes on MIDI channel 10, the General MIDI drum channel, keep their number because it picks the
// drum sound. Other notes are shifted and clamped to 0..127, so note 120 raised 12 semitones stays
// at 127.
int transposed (const juce::MidiMessage& message, int semitones) noexcept
{
    const int note = message.getNoteNumber();
    return message.getChannel() == drumMidiChannel ? note : juce::jlimit (0, 127, note + semitones);
}

// getChannel gives 1..16, which becomes the status nibble 0..15. A message with no channel (0)
// goes out on nibble 0x0F.
juce::uint8 channelNibble (const juce::MidiMessage& message) noexcept
{
    const int channel = message.getChannel();
    return (juce::uint8) (channel >= 1 ? channel - 1 : 0x0F);
}
} // namespace

// The last event's timestamp is the loop length, so the sequence's final event marks where the
// loop ends. An empty sequence gives 0.
double StudioEngine::sequenceLength (int channel, int pad) const
{
    const auto& sequence = padSequence[(size_t) channel][(size_t) pad];
    const int count = sequence.getNumEvents();
    return count > 0 ? sequence.getEventPointer (count - 1)->message.getTimeStamp() : 0.0;
}

double StudioEngine::playedLoopLength (int channel, int pad) const
{
    const double length = sequenceLength (channel, pad);
    const float fraction = padRepeatFraction[(size_t) channel][(size_t) pad].load();
    return fraction < 0.999f && length > 0.05 ? length * fraction : length;
}

// The join master is found before any pad is sequenced, so its repeat count is taken before this
// block's wraps. joinAtLoopDownbeat then compares that count with the count after sequencing.
void StudioEngine::runPadSequencer (const BlockTiming& timing) noexcept
{
    if (timing.sampleRate <= 0.0 || projectPaused.load())
        return;

    // Reset every block so a master from an earlier block is never used.
    joinMaster = {};
    if (! sceneRunning.load())
    {
        for (const auto& join : gSceneJoinPad)
            joinMaster.armed = joinMaster.armed || join.load() >= 0;

        double longest = 0.0;
        // The master is the playing pad with the longest full sequence. If nothing plays, channel
        // stays -1 and waiting joins start at once.
        for (int c = 0; joinMaster.armed && c < numChannels; ++c)
            for (int p = 0; p < numPads; ++p)
                if (padPlaying[(size_t) c][(size_t) p].load() && sequenceLength (c, p) > longest)
                {
                    longest = sequenceLength (c, p);
                    joinMaster.channel = c;
                    joinMaster.pad = p;
                    joinMaster.repeats = padRepeatsDone[(size_t) c][(size_t) p].load();
                }
    }

    // Pads whose played loop is effectively zero long are skipped, since they could never advance.
    for (int c = 0; c < numChannels; ++c)
        for (int p = 0; p < numPads; ++p)
            if (padPlaying[(size_t) c][(size_t) p].load() && playedLoopLength (c, p) > 1.0e-6)
                sequencePad (c, p, timing);

    if (joinMaster.armed)
        joinAtLoopDownbeat();

    if (! sceneRunning.load())
        followFreePlayLoopMaster();
}

void StudioEngine::sequencePad (int channel, int pad, const BlockTiming& timing) noexcept
{
    const auto c = (size_t) channel;
    const auto p = (size_t) pad;
    const auto& sequence = padSequence[c][p];
    const int count = sequence.getNumEvents();
    const double loop = playedLoopLength (channel, pad);
    const double blockTime = timing.blockLoopTime;
    const int n = timing.numSamples;
    // A semitone of 2 with an octave of -1 gives -10.
    const int semitones = padSemitone[c][p].load() + 12 * padOctave[c][p].load();
    const double volume = padVolume[c][p].load();
    auto& midi = channelMidi[c];
    // A reference, so the next block resumes at the first unplayed event.
    int& index = padEventIndex[c][p];

    double remaining = blockTime;
    for (int pass = 0; pass < maxWrapsPerBlock && remaining > 1.0e-9; ++pass)
    {
        const double pos = padPosition[c][p];
        // A loop shortened under a running pad (a new repeat fraction) wraps at once instead of
        // running its position backwards.
        const double segment = juce::jmax (0.0, juce::jmin (remaining, loop - pos));
        const double segmentEnd = pos + segment;

        for (; index < count; ++index)
        {
            const auto& message = sequence.getEventPointer (index)->message;
            const double t = message.getTimeStamp();
            // Events at or past a shortened loop's end are never played this pass. Stopping at the
            // first late event relies on the sequence being in time order.
            if (t >= segmentEnd || t >= loop)
                break;
            if (t < pos || ! message.isNoteOnOrOff())
                continue;

            // Time already used by earlier passes (blockTime - remaining) is added, so events
            // after a wrap land later in the block.
            const int offset = blockOffset (t - pos + (blockTime - remaining), blockTime, n);
            const int note = transposed (message, semitones);
            const int v = message.getRawData()[2];
            juce::uint8 bytes[3];
            if (message.isNoteOn())
            {
                // Velocity is scaled by the pad volume, so velocity 100 at volume 0.5 becomes 50.
                const auto velocity = std::nearbyint (127.0 * (v / 127.0) * volume);
                bytes[0] = (juce::uint8) (0x90 | channelNibble (message));
                bytes[2] = (juce::uint8) juce::jlimit (0, 127, (int) velocity);
            }
            else
            {
                bytes[0] = (juce::uint8) (0x80 | channelNibble (message));
                // A note-off keeps its release velocity unscaled.
                bytes[2] = (juce::uint8) v;
            }
            bytes[1] = (juce::uint8) note;
            midi.addEvent (bytes, 3, offset);
        }

        padPosition[c][p] = segmentEnd;
        remaining -= segment;

        // The small tolerance keeps rounding from missing a wrap.
        if (segmentEnd >= loop - 1.0e-9)
        {
            // Note-offs not yet reached are sent at the wrap's sample, so notes held across the
            // loop end are closed.
            sendPendingNoteOffs (channel, pad, blockOffset (blockTime - remaining, blockTime, n));
            // A loop shortened below its sequence also asks for a release of the whole channel.
            if (loop < sequenceLength (channel, pad))
                requestNoteRelease (channel, true);
            // The join master, the loop master and advanceScene all watch this count.
            padRepeatsDone[c][p].fetch_add (1);
            padPosition[c][p] = 0.0;
            index = 0;
            if (padHasLoadedAudio (channel, pad))
                restartPadAudio (channel, pad);
        }
    }
}

void StudioEngine::sendPendingNoteOffs (int channel, int pad, int sampleOffset) noexcept
{
    const auto& sequence = padSequence[(size_t) channel][(size_t) pad];
    const int semitones = padSemitone[(size_t) channel][(size_t) pad].load()
                          + 12 * padOctave[(size_t) channel][(size_t) pad].load();
    // Only note-offs from the current index on are sent, transposed with the current settings.
    for (int i = padEventIndex[(size_t) channel][(size_t) pad]; i < sequence.getNumEvents(); ++i)
    {
        const auto& message = sequence.getEventPointer (i)->message;
        if (! message.isNoteOff())
            continue;
        const juce::uint8 bytes[3] { (juce::uint8) (0x80 | channelNibble (message)),
                                     (juce::uint8) transposed (message, semitones), message.getRawData()[2] };
        channelMidi[(size_t) channel].addEvent (bytes, 3, sampleOffset);
    }
}

void StudioEngine::joinAtLoopDownbeat() noexcept
{
    // A downbeat is seen when the master's repeats grew during this block, or when there is no
    // master.
    const bool downbeat = joinMaster.channel < 0
                          || padRepeatsDone[(size_t) joinMaster.channel][(size_t) joinMaster.pad].load()
                                 > joinMaster.repeats;
    if (! downbeat)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        int join = gSceneJoinPad[(size_t) c].load();
        if (join < 0 || join >= numPads)
            continue;
        // A newer request made while this block ran stays for the next downbeat.
        if (! gSceneJoinPad[(size_t) c].compare_exchange_strong (join, -1))
            continue;
        // A request for an empty pad is consumed, but nothing starts.
        if (padSequence[(size_t) c][(size_t) join].getNumEvents() == 0)
            continue;

        bool stoppedAny = false;
        for (int p = 0; p < numPads; ++p)
            if (p != join && padPlaying[(size_t) c][(size_t) p].exchange (false))
                stoppedAny = true;
        if (stoppedAny)
        {
            // The release reaches the sampler before this block's events, so the stopped pads'
            // notes of this block would start after it and never end.
            requestNoteRelease (c, false);
            channelMidi[(size_t) c].clear();
        }
        startPad (c, join);
        // Its file starts with its loop, as at a bar launch, instead of waiting for the next wrap.
        if (padHasLoadedAudio (c, join))
            restartPadAudio (c, join);
    }
}

void StudioEngine::followFreePlayLoopMaster() noexcept
{
    // Only pads below sceneScanLimit, clamped to 1..numPads, are considered here.
    const int limit = juce::jlimit (1, numPads, sceneScanLimit.load());
    int bestChannel = -1, bestPad = -1;
    double longest = 0.0;
    for (int c = 0; c < numChannels; ++c)
        for (int p = 0; p < limit; ++p)
            if (padPlaying[(size_t) c][(size_t) p].load() && sequenceLength (c, p) > longest)
            {
                longest = sequenceLength (c, p);
                bestChannel = c;
                bestPad = p;
            }

    if (bestChannel < 0)
    {
        loopMaster = {};
        return;
    }

    const std::int64_t repeats = padRepeatsDone[(size_t) bestChannel][(size_t) bestPad].load();
    // A newly chosen master only records its count. Audio restarts only when that same master's
    // count later grows.
    if (loopMaster.channel != bestChannel || loopMaster.pad != bestPad)
    {
        loopMaster = { bestChannel, bestPad, repeats };
        return;
    }
    if (repeats <= loopMaster.repeats)
        return;

    loopMaster.repeats = repeats;
    // Audio loops restart with the longest MIDI loop so the two never drift apart.
    for (int c = 0; c < numChannels; ++c)
        for (int p = 0; p < limit; ++p)
            if (padPlaying[(size_t) c][(size_t) p].load() && padHasLoadedAudio (c, p) && padAudioIsLoopMode (c, p))
                restartPadAudio (c, p);
}

// The scene number is used as the pad index on every channel. The scene advances once every
// playing MIDI pad there has done its repeat count, where a count of 0 counts as 1. A scene with
// only audio pads does not advance here.
void StudioEngine::advanceScene (const BlockTiming& timing) noexcept
{
    if (timing.sampleRate <= 0.0 || ! sceneRunning.load() || projectPaused.load())
        return;

    const int scene = currentScene.load();
    if (scene < 0 || scene >= numScenes)
        return;

    bool anyMidiPad = false;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto s = (size_t) scene;
        if (! padPlaying[(size_t) c][s].load() || padHasLoadedAudio (c, scene))
            continue;
        anyMidiPad = true;
        if (padRepeatsDone[(size_t) c][s].load() < juce::jmax (padRepeatCount[(size_t) c][s].load(), 1))
            return;
    }
    if (! anyMidiPad)
        return;

    const int next = computeNextScene (scene);
    // A negative next scene ends the project.
    if (next < 0)
    {
        stopProjectAtEnd();
        return;
    }
    currentScene = next;
    startAllChannelsAtScene (next);
}

// Every pad's play, queue and repeat state is cleared. Each channel also gets a release and loses
// this block's MIDI, and projectFinished marks the end for readers.
void StudioEngine::stopProjectAtEnd() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (int p = 0; p < numPads; ++p)
        {
            padPlaying[(size_t) c][(size_t) p] = false;
            padQueued[(size_t) c][(size_t) p] = false;
            padRepeatsDone[(size_t) c][(size_t) p] = 0;
        }
        requestNoteRelease (c, true);
        channelMidi[(size_t) c].clear();
    }
    sceneRunning = false;
    projectFinished = true;
}
