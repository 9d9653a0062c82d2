// The offline render of the whole project: a copy of the project taken when the render starts
// (see DawRenderProject) rendered block by block on the calling thread, waiting for every file
// read, each finished block handed to a sink. The live project, its transport and its device
// carry on meanwhile; nothing of theirs reaches the render.
#include "daw/DawEngine.h"

#include "daw/DawRenderProject.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

constexpr int renderBlockSamples = 1024;
constexpr double tailSeconds = 2.0;
constexpr double fallbackRate = 48000.0;
} // namespace

bool DawEngine::renderCancelled() const noexcept
{
    return exportCancelled.load() || exportsClosed.load();
}

bool DawEngine::renderProjectOffline (const RenderPrepare& prepare, const RenderSink& sink)
{
    const double deviceRate = transport.deviceSampleRate.load(), engineRate = transport.sampleRate.load();
    const double rate = deviceRate > 0.0 ? deviceRate : (engineRate > 0.0 ? engineRate : fallbackRate);
    const double bpm = transport.bpm.load();
    if (! (bpm > 0.0))
    {
        model.setLoadLog (utf8 ("EXPORT ERRO: BPM inválido."));
        return false;
    }

    // The render's files are read ahead by a thread of its own, so a slow disk or a long decode
    // never holds up the live clips' reading. Declared first: it outlives the readers.
    juce::TimeSliceThread renderDisk ("QOR DAW Render Disk");
    renderDisk.startThread();
    juce::String failure;
    const auto project = DawRenderProject::capture (model, masterBus, { rate, bpm, renderBlockSamples },
                                                    { loaders.formatManager, renderDisk }, failure);
    if (project == nullptr)
    {
        model.setLoadLog (failure);
        return false;
    }
    const double lengthBeats = project->getLengthBeats();
    if (! (lengthBeats > 0.0))
    {
        model.setLoadLog (utf8 ("EXPORT ERRO: projeto vazio (sem clips)."));
        return false;
    }

    const double samplesPerBeat = rate * 60.0 / bpm;
    // Without a master fade-out the last notes and effect tails ring out for two seconds.
    const auto tail = project->getFadeOutSeconds() > 0.0f ? juce::int64 (0) : (juce::int64) std::llround (tailSeconds * rate);
    const auto total = (juce::int64) std::ceil (samplesPerBeat * lengthBeats) + tail;
    if (! prepare (rate, total))
        return false;

    juce::AudioBuffer<float> block (2, renderBlockSamples);
    for (juce::int64 done = 0; done < total;)
    {
        if (renderCancelled())
        {
            model.setLoadLog (utf8 ("EXPORT ERRO: exportação cancelada."));
            return false;
        }
        const int n = (int) std::min<juce::int64> (renderBlockSamples, total - done);
        project->renderBlock (block, n, (double) done / samplesPerBeat);
        if (! sink (block, n))
            return false;
        done += n;
    }
    return true;
}
