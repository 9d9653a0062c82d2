// The opcode values of one SFZ header level, and a region merged over several key ranges.
#pragma once
#include <juce_core/juce_core.h>

struct RegionState
{
    juce::String sample;
    int loKey = 0;
    int hiKey = 127;
    int pitchKeycenter = -1;
    int loVel = 0;
    int hiVel = 127;
    double ampegAttack = 0.001;
    double ampegRelease = 0.4;
    int tune = 0;
    int transpose = 0;
    float volume = 0.0f;
    float loRand = 0.0f;
    float hiRand = 1.0f;
    int seqPosition = 1;
    int seqLength = 1;
    double ampegHold = 0.0;
    double ampegDecay = 0.0;
    double ampegSustain = 100.0;
    float pan = 0.0f;
    float ampVeltrack = 100.0f;
    int swLast = -1;
    int group = 0;
    int offBy = 0;
    float pitchLfoFreq = 0.0f;
    float pitchLfoDepth = 0.0f;
    juce::String loopMode;
    int loopStart = 0;
    int loopEnd = 0;
    int loCC1 = 0;
    int hiCC1 = 127;
    float cutoff = 0.0f;
};

struct MergedRegion
{
    RegionState region;
    juce::BigInteger keys;
};
