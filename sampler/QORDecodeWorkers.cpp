// Parallel decoding of one load's sample files on the shared worker threads.
#include "sampler/QORDecodeWorkers.h"
#include <atomic>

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
    size_t count = 0;
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> unfinished { 0 };
    juce::WaitableEvent finished;
};
} // namespace

void decodeAll (std::vector<Job>& jobs)
{
    if (jobs.empty())
        return;

    auto batch = std::make_shared<Batch>();
    batch->jobs = &jobs;
    batch->count = jobs.size();
    batch->unfinished = jobs.size();

    const auto work = [batch]
    {
        for (;;)
        {
            const size_t i = batch->next.fetch_add (1);
            if (i >= batch->count)
                return;
            auto& job = (*batch->jobs)[i];
            job.result = decode (*job.reader);
            if (batch->unfinished.fetch_sub (1) == 1)
                batch->finished.signal();
        }
    };

    const auto tasks = juce::jmin ((size_t) workers().getNumThreads(), jobs.size());
    for (size_t t = 0; t < tasks; ++t)
        workers().addJob (work);
    batch->finished.wait();
}
} // namespace qorsampledecode
