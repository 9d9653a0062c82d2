// One playable sampler region: its decoded sample and the settings the voices read.
#pragma once
#include "sampler/QORInstrumentControls.h"
#include "sampler/QORSamplePool.h"
#include "sampler/SFZRegion.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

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
    int loopStart = 0, loopEnd = 0;
    float cutoff = 0.0f;
    int loVel = 0, hiVel = 127;
    int rootNote = 60;
    double sourceSampleRate = 44100.0;
    int seqPosition = 1, seqLength = 1;
    float loRand = 0.0f, hiRand = 1.0f;

    // When the region answers: trigger, key switches, controller and program conditions.
    SFZTrigger trigger = SFZTrigger::attack;
    float rtDecay = 0.0f; // dB per second the note was held, for release triggers
    int swDown = -1, swUp = -1;
    int loProg = 0, hiProg = 127;
    std::vector<ControllerRange> controllerRanges;

    // What part of the sample plays, and how often.
    int offset = 0;
    int end = INT_MAX;
    int count = 0;

    // Controller pulls: envelope ones are taken at note start, gain ones follow while playing.
    float amplitude = 100.0f;
    std::vector<ControllerModulation> envelopeModulations;
    std::vector<ControllerModulation> gainModulations;

    // Synthesis beyond plain playback; its defaults change nothing. A sound whose synthesis
    // moves while a note plays (filters, their and the pitch envelope, LFOs, controller pulls on
    // pitch and pan) renders on the modulated path; every other sound plays as it always did.
    SFZSynthesis synthesis;
    bool modulated = false;
    bool hasVelocityCurve = false;
    SFZCurve velocityCurve {}; // gain by velocity, from amp_velcurve_N

    /** Makes the synthesis current: the first filter takes `cutoff`, and the derived flags follow. */
    void setSynthesis (const SFZSynthesis& s);

    /** Shared by every sound of one load; may be null for sounds built by hand. */
    std::shared_ptr<const QORInstrumentControls> controls;
};
