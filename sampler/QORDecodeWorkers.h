// The decoding threads every instrument load shares: one per core, created on first use.
#pragma once
#include "sampler/QORSamplePool.h"
#include <functional>
#include <vector>

namespace qorsampledecode
{
/** One sample file to open and decode. */
struct Job
{
    juce::File file;
    bool readable = false;   // a reader could be made for it
    double sampleRate = 0.0; // the file's own rate, when readable
    Result result;
};

/** Asked by the decoding threads before each file (from several threads at once); true leaves
    the files not yet started undecoded. */
using StopCheck = std::function<bool()>;

/** Opens and decodes every job's file, spread over the shared threads, and returns when all are
    done, or once the files already started are done when shouldStop answered true. Nothing is
    published; the caller does that in its own order. The format manager is only read meanwhile.
    True when every job was started. */
bool decodeAll (std::vector<Job>& jobs, juce::AudioFormatManager& formats, const StopCheck& shouldStop = {});
} // namespace qorsampledecode
