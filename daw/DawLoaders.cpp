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
    // With no time limit, each removeAllJobs call waits until its running jobs end; the disk
    // thread then gets diskStopMs to stop.
    constexpr int noTimeLimit = -1;
    instrumentPool.removeAllJobs (true, noTimeLimit);
    clipLoadPool.removeAllJobs (true, noTimeLimit);
    diskThread.stopThread (diskStopMs);
}

bool DawLoaders::currentJobShouldExit()
{
    // Off a pool thread there is no current job, so this returns false.
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}
