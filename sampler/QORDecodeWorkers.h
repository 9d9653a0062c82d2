// The decoding threads every instrument load shares: one per core, created on first use.
#pragma once
#include "sampler/QORSamplePool.h"
#include <vector>

namespace qorsampledecode
{
struct Job
{
    juce::AudioFormatReader* reader = nullptr;
    Result result;
};

/** Decodes every job, spread over the shared threads, and returns when all are done. Nothing is
    published; the caller does that in its own order. */
void decodeAll (std::vector<Job>& jobs);
} // namespace qorsampledecode
