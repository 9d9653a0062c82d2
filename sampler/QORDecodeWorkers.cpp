// Parallel decoding of one load's sample files on the shared worker threads.
#include "sampler/QORDecodeWorkers.h"
#include <atomic>
#include <new>

namespace qorsampledecode
{
namespace
{
// Never destroyed: at process exit JUCE's own statics may already be gone, and a pool torn down
// after them crashes; its idle threads end with the process.
juce::ThreadPool& workers()
{
    static auto* pool = new juce::ThreadPool (juce::jmax (1, juce::SystemStats::getNumCpus()));
    return *pool;
}

// Shared with the queued tasks, which may only start after the load has its results: a late task
// finds no job left and never touches the caller's vector.
struct Batch
{
    std::vector<Job>* jobs = nullptr;
    juce::AudioFormatManager* formats = nullptr;
    const StopCheck* shouldStop = nullptr;
    size_t count = 0;
    std::atomic<bool> stopped { false };
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> unfinished { 0 };
    juce::WaitableEvent finished;
};

void run (Job& job, juce::AudioFormatManager& formats)
{
    // Opening parses the codec's headers, which for Ogg Vorbis is more than a trifle per file:
    // it belongs on the workers too.
    try
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.file));
        if (reader == nullptr)
            return;
        job.readable = true;
        job.sampleRate = reader->sampleRate;
        job.result = decode (*reader);
    }
    catch (const std::bad_alloc&)
    {
        job.readable = true;
        job.result = { Outcome::outOfMemory, nullptr };
    }
}

void takeJobs (Batch& batch)
{
    for (;;)
    {
        const size_t i = batch.next.fetch_add (1);
        if (i >= batch.count)
            return;
        // Checked between files only: a file once opened is decoded whole. The remaining jobs
        // are still counted down, so the caller's wait ends.
        if (! batch.stopped && *batch.shouldStop && (*batch.shouldStop)())
            batch.stopped = true;
        if (! batch.stopped)
            run ((*batch.jobs)[i], *batch.formats);
        if (batch.unfinished.fetch_sub (1) == 1)
            batch.finished.signal();
    }
}
} // namespace

bool decodeAll (std::vector<Job>& jobs, juce::AudioFormatManager& formats, const StopCheck& shouldStop)
{
    if (jobs.empty())
        return true;

    auto batch = std::make_shared<Batch>();
    batch->jobs = &jobs;
    batch->formats = &formats;
    batch->shouldStop = &shouldStop;
    batch->count = jobs.size();
    batch->unfinished = jobs.size();

    // The loading thread decodes too, beside one fewer worker: one busy thread per core, and a
    // load still moves on when another load keeps every worker busy.
    const auto helpers = juce::jmin ((size_t) workers().getNumThreads(), jobs.size()) - 1;
    for (size_t t = 0; t < helpers; ++t)
        workers().addJob ([batch] { takeJobs (*batch); });
    takeJobs (*batch);
    batch->finished.wait();
    return ! batch->stopped;
}
} // namespace qorsampledecode
