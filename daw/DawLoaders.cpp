// Start and orderly stop of the timeline's loading threads.
#include "daw/DawLoaders.h"

#include "audio/AudioFormats.h"

DawLoaders::DawLoaders()
{
    registerQorAudioFormats (formatManager);
    diskThread.startThread();
}

void DawLoaders::shutdown()
{
    instrumentPool.removeAllJobs (true, jobWaitMs);
    clipLoadPool.removeAllJobs (true, jobWaitMs);
    diskThread.stopThread (diskStopMs);
}

bool DawLoaders::currentJobShouldExit()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}
