// The synthesis a region asks of its voice beyond plain playback: filters, filter and pitch
// envelopes, LFOs, velocity curve, crossfades, bend range, polyphony limits, start delays and
// offsets, and controller pulls on cutoff, pitch and pan. Every default leaves a region playing
// exactly as a region without these opcodes.
#pragma once
#include <array>
#include <vector>

enum class SFZFilterType { lpf1p, hpf1p, bpf1p, brf1p, lpf2p, hpf2p, bpf2p, brf2p, lpf4p, hpf4p, lpf6p, hpf6p };

/** A controller's pull on a continuous target: `amount` at the curve's value 1. */
struct SFZControllerAmount
{
    int controller = 0;
    float amount = 0.0f;
    int curve = 0; // curve_index of the <curve> (or built-in curve) the controller value goes through
};

struct SFZFilterSettings
{
    bool given = false; // any of this filter's opcodes written (for the first filter: beyond cutoff)
    SFZFilterType type = SFZFilterType::lpf2p;
    float cutoff = 0.0f;    // Hz; 0 leaves the filter out
    float resonance = 0.0f; // dB above the flat (Butterworth) response at the cutoff
    float keytrack = 0.0f;  // cents per key from keycenter
    int keycenter = 60;
    float veltrack = 0.0f;  // cents at velocity 127
    std::vector<SFZControllerAmount> cutoffControllers; // cents
};

/** Delay, attack, hold, decay, sustain, release in seconds (sustain and start in percent), the
    depth in cents, and how velocity moves each of them (the vel2 forms, at velocity 127). */
struct SFZEnvelopeSettings
{
    float delay = 0.0f, start = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 100.0f, release = 0.0f;
    float depth = 0.0f;
    float vel2delay = 0.0f, vel2attack = 0.0f, vel2hold = 0.0f, vel2decay = 0.0f, vel2sustain = 0.0f,
          vel2release = 0.0f, vel2depth = 0.0f;
    std::vector<SFZControllerAmount> depthControllers;

    bool used() const noexcept { return depth != 0.0f || vel2depth != 0.0f || ! depthControllers.empty(); }
};

/** One LFO and what it moves: pitch and cutoff in cents, volume in dB. Waves by number: 0 triangle,
    1 sine, 2 pulse 75 %, 3 square, 4 pulse 25 %, 5 pulse 12.5 %, 6 rising ramp, 7 falling saw. */
struct SFZLfoSettings
{
    float freq = 0.0f, delay = 0.0f, fade = 0.0f, phase = 0.0f;
    int wave = 1;
    float pitch = 0.0f, cutoff = 0.0f, volume = 0.0f;
    std::vector<SFZControllerAmount> pitchControllers, cutoffControllers, volumeControllers, freqControllers;

    bool used() const noexcept
    {
        return pitch != 0.0f || cutoff != 0.0f || volume != 0.0f || ! pitchControllers.empty()
               || ! cutoffControllers.empty() || ! volumeControllers.empty();
    }
};

/** A crossfade zone: the layer fades in over [inLo, inHi] and out over [outLo, outHi]. */
struct SFZCrossfade
{
    int inLo = 0, inHi = 0, outLo = 127, outHi = 127;
    bool isDefault() const noexcept { return inLo == 0 && inHi == 0 && outLo == 127 && outHi == 127; }
};

struct SFZControllerCrossfade
{
    int controller = 0;
    SFZCrossfade zone;
};

/** How a note ends when another cuts it: unset lets the cut choose (an exclusive group releases,
    a polyphony limit fades fast). */
enum class SFZOffMode { unset, release, fast, time };

struct SFZSynthesis
{
    static constexpr int firstNumberedLfo = 3; // after amplfo, fillfo and pitchlfo
    static constexpr int maxNumberedLfos = 8;
    static constexpr int maxLfos = firstNumberedLfo + maxNumberedLfos;

    std::array<SFZFilterSettings, 2> filters;
    SFZEnvelopeSettings filterEnvelope, pitchEnvelope;
    /** amplfo, fillfo, pitchlfo, then lfo1 .. lfo8; slots not written stay unused. */
    std::vector<SFZLfoSettings> lfos;

    // The amplitude envelope's additions to the times the region already carries.
    float ampDelay = 0.0f, ampStart = 0.0f;
    float ampVel2delay = 0.0f, ampVel2attack = 0.0f, ampVel2hold = 0.0f, ampVel2decay = 0.0f,
          ampVel2sustain = 0.0f, ampVel2release = 0.0f;

    /** amp_velcurve_N points as written (velocity, gain); none keeps the linear response. */
    std::vector<std::pair<int, float>> velocityCurvePoints;
    float ampRandom = 0.0f;   // dB, added at random up to this much
    float pitchRandom = 0.0f; // cents, either way
    float pitchVeltrack = 0.0f; // cents at velocity 127

    SFZCrossfade velocityCrossfade, keyCrossfade;
    std::vector<SFZControllerCrossfade> controllerCrossfades;
    bool velocityPowerCurve = true, keyPowerCurve = true, controllerPowerCurve = true;

    float bendUp = 200.0f, bendDown = -200.0f, bendStep = 1.0f; // cents

    int polyphony = 0, notePolyphony = 0; // 0: no limit
    SFZOffMode offMode = SFZOffMode::unset;
    float offTime = 0.006f; // seconds

    float delay = 0.0f, delayRandom = 0.0f; // seconds
    std::vector<SFZControllerAmount> delayControllers; // seconds
    int offsetRandom = 0;                   // frames
    std::vector<SFZControllerAmount> offsetControllers; // frames
    std::vector<SFZControllerAmount> panControllers;    // pan units (-100..100)
    std::vector<SFZControllerAmount> tuneControllers;   // cents

    /** True when a voice needs the modulated render (anything that changes while the note plays). */
    bool modulates() const noexcept
    {
        if (filters[0].given || filters[1].given || filterEnvelope.used() || pitchEnvelope.used()
            || ! panControllers.empty() || ! tuneControllers.empty())
            return true;
        for (const auto& lfo : lfos)
            if (lfo.used())
                return true;
        return false;
    }
};

/** Curves by curve_index: the built-in ones (0 linear, 1 bipolar, 2 inverted, 3 bipolar inverted,
    4 concave, 5 and 6 the power crossfade pair) and an instrument's <curve> headers. */
using SFZCurve = std::array<float, 128>;
