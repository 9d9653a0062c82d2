// The timeline tuner and the engine operations that reach it.
#include "daw/DawTuner.h"

#include "daw/DawEngine.h"

void DawTuner::prepare (double sampleRate) { detector.prepare (sampleRate); }

void DawTuner::setActive (bool shouldBeActive, int inputChannel)
{
    input = inputChannel;
    if (shouldBeActive)
    {
        detector.resetRequested = true;
        detector.frequency.store (0.0f);
        detector.confidence.store (0.0f);
    }
    active = shouldBeActive;
}

// The detector keeps its last reading when it is no longer fed; once the tuner is off that
// reading would describe a note nobody plays any more.
double DawTuner::getFrequency() const noexcept
{
    return active.load() ? (double) detector.frequency.load() : 0.0;
}

void DawTuner::feed (const float* const* inputs, int numInputs, int numSamples) noexcept
{
    const int channel = input.load();
    if (active.load() && channel >= 0 && channel < numInputs && inputs != nullptr && inputs[channel] != nullptr
        && numSamples > 0)
        detector.processStrided (inputs[channel], numSamples);
}

void DawEngine::setTunerActive (bool active, int input) { tuner.setActive (active, input); }

double DawEngine::getTunerFrequency() const noexcept { return tuner.getFrequency(); }
