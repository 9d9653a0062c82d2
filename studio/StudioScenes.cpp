// Scene runs of the studio engine: starting, pausing, resuming and stopping the project, starting
// a row of pads on every channel, and choosing the scene that follows (all rows, or only the rows
// marked as loop pads).
#include "audio/JsonGuard.h"
#include "studio/StudioEngine.h"
#include "studio/StudioLaunchState.h"

// Runs the project scene by scene. gSceneJoinPad holds, per channel (16 slots), a pad chosen while
// scenes run, or -1 for none. playAllChannels picks a first row and calls startAllChannelsAtScene
// under renderLock. That call starts the row on every channel and then consumes the join choices,
// while computeNextScene picks the row after a scene. Stop and pause reset or suspend this state.
std::array<std::atomic<int>, 16> gSceneJoinPad { -1, -1, -1, -1, -1, -1, -1, -1,
                                                 -1, -1, -1, -1, -1, -1, -1, -1 };

namespace
{
constexpr int previewPad = 99;
}

void StudioEngine::stopEveryPad()
{
    for (int c = 0; c < numChannels; ++c)
    {
        gSceneJoinPad[(size_t) c] = -1;
        for (int p = 0; p < numPads; ++p)
        {
            padPlaying[(size_t) c][(size_t) p] = false;
            padQueued[(size_t) c][(size_t) p] = false;
            padRepeatsDone[(size_t) c][(size_t) p] = 0;
        }
    }
}

void StudioEngine::playAllChannels()
{
    // A paused project only resumes; the scene, bar phase and pads are kept.
    if (projectPaused.exchange (false))
    {
        setEngineLog (juce::String::fromUTF8 ("▶ Projecto retomado."));
        return;
    }

    stopEveryPad();
    releaseEveryChannel (true);

    barPhase = 0.0;
    metronomeResetRequest = true;
    masterPlayedSamples = 0;

    int first = 0;
    // Counting down leaves the lowest flagged row, so flags on 3 and 5 start at 3; with none
    // flagged the run starts at 0.
    if (loopPadsMode)
        for (int s = numScenes - 1; s >= 0; --s)
            if (loopPadFlags[(size_t) s].load())
                first = s;

    currentScene = first;
    sceneRunning = true;
    projectFinished = false;

    {
        const std::lock_guard<std::mutex> guard (renderLock);
        startAllChannelsAtScene (first);
    }

    setEngineLog (juce::String::fromUTF8 ("▶ Projecto iniciado (cena ") + juce::String (first) + ", modo global).");
}

void StudioEngine::stopAllChannels()
{
    sceneRunning = false;
    projectPaused = false;
    projectFinished = false;
    currentScene = 0;
    barPhase = 0.0;

    stopEveryPad();
    releaseEveryChannel (true);
    for (auto& flag : midiFileChannel)
        flag = false;

    setEngineLog (juce::String::fromUTF8 ("⏹ Projecto parado. Relógio reiniciado."));
}

void StudioEngine::pauseMidi()
{
    midiFilePlaying = false;
    projectPaused = true;
    releaseEveryChannel (true);
}

void StudioEngine::resumeMidi()
{
    if (projectPaused.exchange (false))
        setEngineLog (juce::String::fromUTF8 ("▶ Projecto retomado do PAUSE."));
}

// In loop-pads mode, the next flagged row wins, wrapping around, with scene itself checked last:
// with 8 scenes, scene 6 and flags on 2 and 6, it returns 2. With project loop on, the next row
// holding MIDI events is chosen the same way. Otherwise it is the next later such row, or -1 when
// none is left.
int StudioEngine::computeNextScene (int scene) const
{
    const auto hasContent = [this] (int row) {
        for (const auto& channel : padSequence)
            if (channel[(size_t) row].getNumEvents() > 0)
                return true;
        return false;
    };

    if (loopPadsMode)
    {
        for (int i = 1; i <= numScenes; ++i)
            if (loopPadFlags[(size_t) ((scene + i) % numScenes)].load())
                return (scene + i) % numScenes;
        return scene;
    }

    if (projectLoopEnabled.load())
    {
        for (int i = 1; i <= numScenes; ++i)
            if (hasContent ((scene + i) % numScenes))
                return (scene + i) % numScenes;
        return scene;
    }

    for (int row = scene + 1; row < numScenes; ++row)
        if (hasContent (row))
            return row;
    return -1;
}

void StudioEngine::startAllChannelsAtScene (int scene)
{
    if (scene < 0 || scene >= numScenes)
        return;

    // The scene's own pads and the pads joining at its downbeat start alike: the loop from its
    // top and, when the pad holds audio, its file from the region start.
    const auto startWithAudio = [this] (int channel, int pad) {
        const bool hasAudio = padHasLoadedAudio (channel, pad);
        if (padSequence[(size_t) channel][(size_t) pad].getNumEvents() > 0 || hasAudio)
            startPad (channel, pad);
        if (hasAudio)
            restartPadAudio (channel, pad);
    };

    for (int c = 0; c < numChannels; ++c)
    {
        // A channel whose preview pad plays keeps its MIDI buffer and skips the scene's pad, so
        // the preview goes on.
        const bool keepPreview = padPlaying[(size_t) c][previewPad].load();
        requestNoteRelease (c, true);
        if (! keepPreview)
            channelMidi[(size_t) c].clear();

        // Stopping only pads below previewPad leaves the preview pad running.
        for (int p = 0; p < previewPad; ++p)
            padPlaying[(size_t) c][(size_t) p] = false;

        if (! keepPreview)
            startWithAudio (c, scene);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        // The exchange consumes each choice once. A join equal to the scene, or one with no notes
        // and no audio, is dropped.
        const int join = gSceneJoinPad[(size_t) c].exchange (-1);
        if (join < 0 || join >= numPads || join == scene
            || (padSequence[(size_t) c][(size_t) join].getNumEvents() == 0 && ! padHasLoadedAudio (c, join)))
            continue;
        // The joining pad takes the channel over from the scene's own pad.
        for (int p = 0; p < previewPad; ++p)
            padPlaying[(size_t) c][(size_t) p] = false;
        startWithAudio (c, join);
    }
}

void StudioEngine::setLoopPads (const juce::String& json)
{
    for (auto& flag : loopPadFlags)
        flag = false;

    const auto parsed = qoraudio::parseJsonWithinLimits (json);
    const auto* list = parsed.getArray();
    // A non-array or empty list turns loop-pads mode off. A list whose entries are all out of
    // range turns it on with no flags, and computeNextScene then stays on the current row.
    if (list == nullptr || list->isEmpty())
    {
        loopPadsMode = false;
        return;
    }

    loopPadsMode = true;
    for (const auto& element : *list)
    {
        const int scene = (int) element;
        if (scene >= 0 && scene < numScenes)
            loopPadFlags[(size_t) scene] = true;
    }
}

void StudioEngine::clearLoopPads()
{
    for (auto& flag : loopPadFlags)
        flag = false;
    loopPadsMode = false;
}
