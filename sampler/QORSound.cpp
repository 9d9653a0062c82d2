// The derived parts of a sound's synthesis, made once when the sound is built.
#include "sampler/QORSound.h"
#include "sampler/SFZSynthesisOpcodes.h"

void QORSound::setSynthesis (const SFZSynthesis& s)
{
    synthesis = s;
    synthesis.filters[0].cutoff = cutoff;
    modulated = synthesis.modulates();
    hasVelocityCurve = ! synthesis.velocityCurvePoints.empty();
    if (hasVelocityCurve)
    {
        sfzsynthesisopcodes::CurveHeader points;
        for (const auto& [velocity, gain] : synthesis.velocityCurvePoints)
            points.points[juce::jlimit (0, 127, velocity)] = gain;
        velocityCurve = points.toCurve();
    }
}
