// Synthesised drum sounds for the demo General MIDI kit: one mono one-shot per kit piece,
// deterministic (fixed noise seeds), already faded to silence at its end.
#pragma once
#include <vector>

namespace drumkit
{
using Samples = std::vector<float>;

Samples kick (double sampleRate, float topHz, float bottomHz, float decaySeconds);
Samples snare (double sampleRate, float bodyHz, float noiseHighPassHz, float noiseDecaySeconds);
Samples sideStick (double sampleRate);
Samples clap (double sampleRate);
Samples hiHat (double sampleRate, float decaySeconds, float level);
Samples tom (double sampleRate, float pitchHz);
Samples crash (double sampleRate, float brightness, unsigned seed);
Samples ride (double sampleRate, float bellHz, unsigned seed);
Samples tambourine (double sampleRate);
Samples cowbell (double sampleRate);
} // namespace drumkit
