// One playable sampler region: its decoded sample and the settings the voices read.
#pragma once
#include "sampler/QORSamplePool.h"
#include <juce_audio_basics/juce_audio_basics.h>

class QORSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QORSound>;

    bool appliesToNote (int midiNoteNumber) override { return midiNoteNumber >= 0 && keys[midiNoteNumber]; }
    bool appliesToChannel (int) override { return true; }

    std::shared_ptr<const QORSampleData> data;
    juce::BigInteger keys;
    juce::String loopMode;
    float gain = 1.0f;
    double attack = 0.001, hold = 0.0, decay = 0.0, sustain = 100.0, release = 0.4;
    float pan = 0.0f, ampVeltrack = 100.0f;
    int swLast = -1, group = 0;
    int offBy = 0;
    float pitchLfoFreq = 0.0f, pitchLfoDepth = 0.0f;
    bool oneShot = false;
    int loopStart = 0, loopEnd = 0, loCC1 = 0, hiCC1 = 127;
    float cutoff = 0.0f;
    int loVel = 0, hiVel = 127;
    int rootNote = 60;
    double sourceSampleRate = 44100.0;
    int seqPosition = 1, seqLength = 1;
    float loRand = 0.0f, hiRand = 1.0f;
};
