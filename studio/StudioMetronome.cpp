// The studio metronome: a short decaying sine click on every beat (or subdivision) of a scene run,
// higher on the bar's first beat, added on top of the finished outputs, and the beat the page
// shows while the run plays.
#include "studio/StudioEngine.h"

#include <cmath>

namespace
{
constexpr double clickSeconds = 0.03;
constexpr double accentHz = 1760.0;
constexpr double beatHz = 880.0;
} // namespace

void StudioEngine::addMetronomeClick (const BlockTiming& timing, float* const* outputs, int numOutputChannels) noexcept
{
    const double sr = timing.sampleRate;
    if (! sceneRunning.load() || projectPaused.load() || sr <= 0.0)
    {
        metroBeat = -1;
        click.samplesLeft = 0;
        return;
    }

    const double interval = timing.beatSeconds * sr / juce::jmax (metronomeSubdivision.load(), 0.25f);
    const int beats = juce::jmax (metronomeBeatsPerBar.load(), 1);
    const bool audible = metronomeEnabled.load();
    const float gain = metronomeGain.load();

    if (metronomeResetRequest.exchange (false))
    {
        click.beatPhase = interval; // the first click sounds at once
        click.beatIndex = 0;
    }

    for (int i = 0; i < timing.numSamples; ++i)
    {
        if (click.beatPhase >= interval)
        {
            click.beatPhase -= interval;
            const int beat = click.beatIndex;
            metroBeat = beat;
            click.beatIndex = (beat + 1) % beats;
            if (audible)
            {
                const int length = (int) (sr * clickSeconds);
                click.samplesLeft = length;
                click.samplesTotal = juce::jmax (length, 1);
                click.frequency = beat == 0 ? accentHz : beatHz;
                click.phase = 0.0;
            }
        }

        if (audible && click.samplesLeft >= 1)
        {
            const auto value = (float) (std::sin (click.phase) * click.samplesLeft / click.samplesTotal * gain);
            for (int k = 0; k < numOutputChannels; ++k)
                if (outputs[k] != nullptr)
                    outputs[k][i] = juce::jlimit (-1.0f, 1.0f, outputs[k][i] + value);
            click.phase += juce::MathConstants<double>::twoPi * click.frequency / sr;
            --click.samplesLeft;
        }
        click.beatPhase += 1.0;
    }
}
