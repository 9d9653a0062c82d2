// Pad launching and per-pad settings of the studio engine: the preview injection, the joins at a
// scene or loop downbeat, the bar queue, the per-pad setters, progress and the batch status the
// page polls.
#include "studio/StudioEngine.h"
#include "studio/StudioLaunchState.h"

#include <cmath>
#include <cstdio>

namespace
{
// Launches pads and holds their per-pad settings and status. playPad picks how a pad starts. While
// scenes run, the preview pad takes over the channel at once, and other pads are stored in
// gSceneJoinPad for the next scene downbeat. Otherwise a pad is stored there too while any pad
// plays, or else placed in the bar queue. Setters clamp values into fixed ranges, and the getters
// turn position and repeats into the progress the page polls.
constexpr int previewPad = 99;

bool isPad (int channel, int pad) noexcept
{
    return channel >= 0 && channel < StudioEngine::numChannels && pad >= 0 && pad < StudioEngine::numPads;
}

juce::String padText (int number) { return juce::String (number); }
} // namespace

void StudioEngine::playPad (int channel, int pad, const juce::String&)
{
    if (! isPad (channel, pad))
        return;

    const auto c = (size_t) channel;
    const bool running = sceneRunning.load() && ! projectPaused.load();

    // The preview pad replaces the current scene's pad on this channel at that pad's loop
    // position. Its event index skips every event at or before that position, so at 1.2, events at
    // 0.5 and 1.2 are not replayed.
    if (pad == previewPad && running)
    {
        {
            const std::lock_guard<std::mutex> guard (renderLock);
            const auto scene = (size_t) juce::jlimit (0, numScenes - 1, currentScene.load());
            const double position = padPosition[c][scene];
            padPlaying[c][scene] = false;
            requestNoteRelease (channel, false);

            const auto& sequence = padSequence[c][previewPad];
            int next = 0;
            while (next < sequence.getNumEvents() && sequence.getEventPointer (next)->message.getTimeStamp() <= position)
                ++next;

            padPosition[c][previewPad] = position;
            padEventIndex[c][previewPad] = next;
            padRepeatsDone[c][previewPad] = 0;
            padPlaying[c][previewPad] = true;
        }
        setEngineLog ("PREVIEW_PAD injetado em sync perfeito (Modo CANAL)!");
        return;
    }

    if (running)
    {
        // Consumed by startAllChannelsAtScene when the next scene starts; a later call before then
        // replaces the choice.
        gSceneJoinPad[c] = pad;
        setEngineLog ("Pad " + padText (pad) + " agendado p/ o downbeat da cena (Canal " + padText (channel) + ").");
        return;
    }

    if (! projectPaused.load() && anyPadPlaying())
    {
        gSceneJoinPad[c] = pad;
        setEngineLog ("Pad " + padText (pad) + " agendado p/ o downbeat do loop (Canal " + padText (channel) + ").");
        return;
    }

    // Reached when nothing plays or the project is paused, so the pad waits in the bar queue.
    queuePadForBar (channel, pad);
    setEngineLog ("Pad " + padText (pad) + " (Canal " + padText (channel) + ") na Fila de Sincronia.");
}

void StudioEngine::queuePadForBar (int channel, int pad) noexcept
{
    if (isPad (channel, pad))
        padQueued[(size_t) channel][(size_t) pad] = true;
}

void StudioEngine::startPadNow (int channel, int pad)
{
    if (! isPad (channel, pad))
        return;
    const std::lock_guard<std::mutex> guard (renderLock);
    startPad (channel, pad);
}

void StudioEngine::stopPadNow (int channel, int pad)
{
    if (! isPad (channel, pad))
        return;
    padPlaying[(size_t) channel][(size_t) pad] = false;
    padQueued[(size_t) channel][(size_t) pad] = false;
}

void StudioEngine::stopPadChannel (int channel)
{
    if (channel < 0 || channel >= numChannels)
        return;

    for (int p = 0; p < numPads; ++p)
    {
        padPlaying[(size_t) channel][(size_t) p] = false;
        padQueued[(size_t) channel][(size_t) p] = false;
    }
    requestNoteRelease (channel, true);
}

// Counts below 1 play part of one pass: 0.5 keeps fraction 0.5 with count 1, and 0.05 clamps to
// 0.1. From 1 up, the count is rounded and clamped to 1..16 with fraction 1, so 3.6 gives 4. NaN
// or infinity counts as 1.
void StudioEngine::setPadRepeatCount (int channel, int pad, double count)
{
    if (! isPad (channel, pad))
        return;

    const auto c = (size_t) channel;
    const auto p = (size_t) pad;
    if (! std::isfinite (count))
        count = 1.0;
    if (count < 1.0)
    {
        padRepeatFraction[c][p] = (float) juce::jlimit (0.1, 0.999, count);
        padRepeatCount[c][p] = 1;
    }
    else
    {
        padRepeatFraction[c][p] = 1.0f;
        padRepeatCount[c][p] = juce::jlimit (1, 16, (int) std::lround (juce::jmin (count, 1000.0)));
    }
}

void StudioEngine::setPadVolume (int channel, int pad, float volume)
{
    // A non-finite volume mutes the pad; other values are clamped to 0..2.
    if (isPad (channel, pad))
        padVolume[(size_t) channel][(size_t) pad] = std::isfinite (volume) ? juce::jlimit (0.0f, 2.0f, volume) : 0.0f;
}

void StudioEngine::setPadFades (int channel, int pad, float fadeIn, float fadeOut)
{
    if (! isPad (channel, pad))
        return;
    padFadeIn[(size_t) channel][(size_t) pad] = juce::jlimit (0.0f, 1.0f, fadeIn);
    padFadeOut[(size_t) channel][(size_t) pad] = juce::jlimit (0.0f, 1.0f, fadeOut);
}

void StudioEngine::setPadFadeMode (int channel, int pad, int mode)
{
    // Any mode other than 1 is stored as 0.
    if (isPad (channel, pad))
        padFadeMode[(size_t) channel][(size_t) pad] = mode == 1 ? 1 : 0;
}

void StudioEngine::setPadOctave (int channel, int pad, int octave)
{
    if (isPad (channel, pad))
        padOctave[(size_t) channel][(size_t) pad] = juce::jlimit (-3, 3, octave);
}

void StudioEngine::setPadSemitone (int channel, int pad, int semitone)
{
    if (isPad (channel, pad))
        padSemitone[(size_t) channel][(size_t) pad] = juce::jlimit (-12, 12, semitone);
}

bool StudioEngine::getPadIsPlaying (int channel, int pad) const
{
    return isPad (channel, pad) && padPlaying[(size_t) channel][(size_t) pad].load();
}

bool StudioEngine::getPadIsQueued (int channel, int pad) const
{
    return isPad (channel, pad) && padQueued[(size_t) channel][(size_t) pad].load();
}

// Pads with loaded audio report the audio's progress. MIDI pads report position over loop length,
// and a partial repeat fraction shortens the loop: loop 4.0, fraction 0.5 and position 1.0 give
// 0.5. Loops of 0.05 or less ignore the fraction.
float StudioEngine::getPadProgress (int channel, int pad) const
{
    if (! getPadIsPlaying (channel, pad))
        return 0.0f;

    if (padHasLoadedAudio (channel, pad))
        return padAudioProgress (channel, pad);

    const auto c = (size_t) channel;
    const auto p = (size_t) pad;
    double loop = padLoopLength[c][p].load();
    const float fraction = padRepeatFraction[c][p].load();
    if (fraction < 0.999f && loop > 0.05)
        loop *= fraction;
    if (loop <= 1.0e-6)
        return 0.0f;
    return (float) juce::jlimit (0.0, 1.0, padPosition[c][p] / loop);
}

juce::String StudioEngine::getBatchPadStatus()
{
    // Scans rows up to the larger of the current scene + 1 and sceneScanLimit, clamped to
    // 1..numPads.
    const int rows = juce::jlimit (1, numPads, juce::jmax (currentScene.load() + 1, sceneScanLimit.load()));

    juce::String playing, queued;
    for (int c = 0; c < numChannels; ++c)
        for (int p = 0; p < rows; ++p)
        {
            const auto ci = (size_t) c;
            const auto pi = (size_t) p;
            if (padPlaying[ci][pi].load())
            {
                const double length = padLoopLength[ci][pi].load();
                const double pass = length > 0.0 ? juce::jlimit (0.0, 1.0, padPosition[ci][pi] / length) : 0.0;
                const int repeats = juce::jmax (padRepeatCount[ci][pi].load(), 1);
                const bool audioPlays = padHasLoadedAudio (c, p) && padAudio[ci][pi].playing.load();
                // Progress spans all repeats: with 4 repeats, 1 done and half a pass gone, (0.5 +
                // 1) / 4 = 0.375.
                const double progress = audioPlays ? padAudioProgress (c, p)
                                                   : juce::jlimit (0.0, 1.0, (pass + padRepeatsDone[ci][pi].load() % repeats) / repeats);

                char number[32];
                std::snprintf (number, sizeof (number), "%.2f", progress);
                playing << (playing.isEmpty() ? "" : ",") << "[" << c << "," << p << "," << number << "]";
            }
            if (padQueued[ci][pi].load())
                queued << (queued.isEmpty() ? "" : ",") << "[" << c << "," << p << "]";
        }

    juce::String json;
    // The reply is {"s":scene,"p":[[channel,pad,progress],...],"q":[[channel,pad],...]}. "f":1 is
    // added once after the project finishes, because the flag is cleared as it is read.
    json << "{\"s\":" << currentScene.load() << ",\"p\":[" << playing << "],\"q\":[" << queued << "]";
    if (projectFinished.exchange (false))
        json << ",\"f\":1";
    return json + "}";
}

// The same copy under renderLock as copyPadSequence, with its own range check.
juce::MidiMessageSequence StudioEngine::getPadSequence (int channel, int pad)
{
    if (channel < 0 || channel >= numChannels || pad < 0 || pad >= numPads)
        return {};
    const std::lock_guard<std::mutex> guard (renderLock);
    return padSequence[(size_t) channel][(size_t) pad];
}
