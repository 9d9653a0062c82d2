// The studio engine actions the native functions perform directly: arming live play, the
// on-screen keys of channel 0, and the channel load or unload run by the loading pool.
#include "bridge/CommandTables.h"

#include "studio/StudioEngine.h"

namespace qorbridge
{
namespace
{
constexpr int unloadWaitRounds = 200;
constexpr int unloadWaitStepMs = 50;
} // namespace

void armStudioForLivePlay (StudioEngine& studio)
{
    studio.inputMonitorArmed = true;
    studio.liveMidiToSynths = true;
    studio.activeMidiChannel = 0;
    studio.midiVolume = 1.0f;
    studio.channelMute[0] = false;
    studio.channelVolume[0] = 1.0f;
    studio.inputPassthrough = false;
}

void studioNoteOn (StudioEngine& studio, int note, float velocity)
{
    studio.noteOn (0, note, velocity);
}

void studioNoteOff (StudioEngine& studio, int note)
{
    studio.noteOff (0, note);
}

void runStudioChannelLoad (StudioEngine& studio, int channel, const juce::String& path)
{
    if (channel < 0 || channel >= StudioEngine::numChannels)
        return;

    studio.midiFileChannel[(size_t) channel] = false;

    if (path.isNotEmpty())
    {
        studio.loadSFZSync (channel, path);
        return;
    }

    // Unloading: let a running load finish first so it cannot add its sounds afterwards.
    for (int round = 0; round < unloadWaitRounds && studio.loaderBusy.load(); ++round)
        juce::Thread::sleep (unloadWaitStepMs);

    studio.clearChannelInstrument (channel);
}
} // namespace qorbridge
