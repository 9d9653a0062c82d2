// The opcode values of one SFZ header level, and a region merged over several key ranges.
#pragma once
#include "sampler/SFZSynthesis.h"
#include <juce_core/juce_core.h>
#include <climits>
#include <vector>

/** When a region sounds: on note-on (attack, or only the first / only a legato note of a phrase)
    or on note-off (release waits for the sustain pedal, releaseKey does not). */
enum class SFZTrigger { attack, release, first, legato, releaseKey };

/** A loccN/hiccN condition: the region answers only while controller N lies in [lo, hi]. */
struct ControllerRange
{
    int controller = 0;
    int lo = 0;
    int hi = 127;
};

/** What an _onccN (or _ccN) opcode moves. */
enum class ControllerTarget { attack, hold, decay, sustain, release, amplitude, volume };

/** A controller's pull on one target: the whole amount at value 127, none at 0. */
struct ControllerModulation
{
    ControllerTarget target = ControllerTarget::volume;
    int controller = 0;
    float amount = 0.0f;
    int curve = 0; // curve_index the controller value goes through (volume and amplitude only)
};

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
    float cutoff = 0.0f;

    // Beyond the catalog's subset: triggers, key switches, controller and program conditions,
    // sample bounds and controller modulation. Their defaults leave a region as it always was.
    SFZTrigger trigger = SFZTrigger::attack;
    float rtDecay = 0.0f;
    int swLoKey = -1, swHiKey = -1, swDown = -1, swUp = -1;
    int loProg = 0, hiProg = 127;
    int offset = 0;
    int end = INT_MAX; // not given; negative makes the region silent
    int count = 0;     // not given
    float amplitude = 100.0f;
    std::vector<ControllerRange> controllerRanges;
    std::vector<ControllerModulation> controllerModulations;

    SFZSynthesis synthesis;
};

struct MergedRegion
{
    RegionState region;
    juce::BigInteger keys;
};
