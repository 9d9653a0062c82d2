// The studio engine actions the native functions perform directly: arming live play, the
// on-screen keys of channel 0, and the channel load or unload run by the loading pool.
#include "bridge/CommandTables.h"

#include "studio/StudioEngine.h"

namespace qorbridge
{
void armStudioForLivePlay (StudioEngine& studio)
{
    studio.armForLivePlay();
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
    studio.runChannelLoad (channel, path);
}
} // namespace qorbridge
