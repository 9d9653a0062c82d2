// The synthesis side of a sampler voice: start-time shaping (velocity curve, crossfades, random
// gain and pitch, bend range, delays and offsets), cutting a note off by its off_mode, and the
// modulated render (SFZ filters, filter and pitch envelopes, LFOs, controller pulls on cutoff,
// pitch and pan), whose modulators run at a control rate of one value per 64 frames.
#include "sampler/QORSound.h"
#include "sampler/QORSynthesiser.h"
#include "sampler/QORVoice.h"
#include <cmath>

namespace
{
// Each block is rendered in spans of at most this many frames, which sizes the stack buffers in
// renderModulated.
constexpr int spanFrames = 256;
// Envelopes, LFOs and controller-driven cutoff and pitch get one new value per this many frames.
constexpr int controlFrames = 64;
// Four control points per span; spanFrames must stay a whole multiple of controlFrames so that a
// span never needs more points than the arrays hold.
constexpr int controlPoints = spanFrames / controlFrames;
// The fade length for off_mode=fast, in seconds: 6 ms.
constexpr double fastOffSeconds = 0.006;

/** Gain of a layer at `value` in its crossfade zone, on the gain (linear) or power curve. */
float crossfadeGain (const SFZCrossfade& zone, int value, bool power) noexcept
{
    // Both factors start at 1, so a value between inHi and outLo passes at full gain. Example:
    // inLo 0, inHi 64, value 32 gives in = 0.5, or about 0.707 on the power curve.
    float in = 1.0f, out = 1.0f;
    if (value < zone.inLo)
        in = 0.0f;
    else if (value < zone.inHi)
        in = (float) (value - zone.inLo) / (float) (zone.inHi - zone.inLo);
    // This mirrors the fade-in. When outLo equals outHi the zone is a hard step with no division,
    // and the same holds for equal inLo and inHi.
    if (value > zone.outHi)
        out = 0.0f;
    else if (value > zone.outLo)
        out = (float) (zone.outHi - value) / (float) (zone.outHi - zone.outLo);
    // The square root makes two layers whose linear gains sum to 1 keep constant summed power.
    const float g = in * out;
    return power ? std::sqrt (g) : g;
}

float centsToRatio (float cents) noexcept
{
    // There are 1200 cents per octave, so 1200 gives 2.0 and -1200 gives 0.5.
    return std::exp2f (cents * (1.0f / 1200.0f));
}

float decibelsToGain (float decibels) noexcept
{
    // This computes 10^(dB/20) through exp2f; -6 dB gives about 0.501.
    return std::exp2f (decibels * 0.16609640f); // log2 (10) / 20
}
} // namespace

float QORVoice::bendRatioFor (int wheel) const noexcept
{
    const auto& s = sound->synthesis;
    // The 14-bit wheel is centred at 8192. The upper half divides by 8191 so that wheel 16383
    // reaches the full bendUp, and the lower half divides by 8192 so that wheel 0 reaches the full
    // bendDown. Example: bendUp 200 and wheel 12288 give about 100 cents.
    float cents = wheel >= 8192 ? (float) (wheel - 8192) / 8191.0f * s.bendUp : (float) (8192 - wheel) / 8192.0f * s.bendDown;
    // With bend_step above 1 the bend snaps to whole steps: 130 cents at step 100 rounds to 100.
    if (s.bendStep > 1.0f)
        cents = std::round (cents / s.bendStep) * s.bendStep;
    return centsToRatio (cents);
}

float QORVoice::controllerValue (const SFZControllerAmount& a) const noexcept
{
    // The raw 0..127 value comes from the owner's channel state, or 0 when the voice has no owner.
    const int value = owner != nullptr ? owner->getChannelState().controller (midiChannel, a.controller) : 0;
    const auto* controls = sound->controls.get();
    // A valid curve index looks the raw value up in that curve. Otherwise the value maps linearly,
    // so 127 gives 1.0 and 64 gives about 0.504.
    if (controls != nullptr && a.curve >= 0 && a.curve < (int) controls->curves.size())
        return controls->curves[(size_t) a.curve][(size_t) value];
    return (float) value / 127.0f;
}

float QORVoice::controllerSum (const std::vector<SFZControllerAmount>& list) const noexcept
{
    // An empty list sums to 0, so a sound without these controllers gets no pull.
    float sum = 0.0f;
    for (const auto& a : list)
        sum += controllerValue (a) * a.amount;
    return sum;
}

float QORVoice::controllerCrossfadeGain() const noexcept
{
    const auto& s = sound->synthesis;
    float gain = 1.0f;
    // The gains of all controller crossfades multiply together, and an empty list leaves 1.
    for (const auto& c : s.controllerCrossfades)
        gain *= crossfadeGain (c.zone, owner->getChannelState().controller (midiChannel, c.controller), s.controllerPowerCurve);
    return gain;
}

float QORVoice::startGain (int note, float velocity) const
{
    const auto& s = sound->synthesis;
    float gain = 1.0f;
    // Velocity 0..1 becomes a truncated 0..127 value: 1.0 gives 127, 0.5 gives 63.
    const int v = juce::jlimit (0, 127, (int) (velocity * 127.0f));
    if (! s.velocityCrossfade.isDefault())
        gain *= crossfadeGain (s.velocityCrossfade, v, s.velocityPowerCurve);
    if (! s.keyCrossfade.isDefault())
        gain *= crossfadeGain (s.keyCrossfade, juce::jlimit (0, 127, note), s.keyPowerCurve);
    // A zero amp_random skips the draw, so no random strike is used up.
    if (s.ampRandom != 0.0f)
        gain *= juce::Decibels::decibelsToGain (owner->nextRandomStrike() * s.ampRandom);
    return gain;
}

float QORVoice::startCents (float velocity) const
{
    const auto& s = sound->synthesis;
    // Velocity is 0..1 here, so a pitch_veltrack of 1200 adds a full octave at full velocity.
    float cents = s.pitchVeltrack * velocity;
    if (s.pitchRandom != 0.0f)
        cents += (2.0f * owner->nextRandomStrike() - 1.0f) * s.pitchRandom;
    return cents;
}

void QORVoice::startShaping (float velocity)
{
    const auto& s = sound->synthesis;
    const double sr = currentRate();
    ampDelayFrames = 0;
    // The seconds round to frames at the current rate: 0.01 s at 48 kHz gives 480 frames. Zero or
    // negative leaves no delay.
    if (const double seconds = s.ampDelay + s.ampVel2delay * velocity; seconds > 0.0)
        ampDelayFrames = (int) std::lround (seconds * sr);

    startDelayFrames = 0;
    // Controller pulls add seconds to delay=, and the random part only ever lengthens it.
    double delay = s.delay + controllerSum (s.delayControllers);
    if (s.delayRandom > 0.0f)
        delay += owner->nextRandomStrike() * s.delayRandom;
    if (delay > 0.0)
        startDelayFrames = (int) std::lround (delay * sr);

    // startPosition is rewritten only when a random or controller offset exists; otherwise it
    // stays as set before this call.
    if (s.offsetRandom > 0 || ! s.offsetControllers.empty())
    {
        double offset = startPosition + controllerSum (s.offsetControllers);
        // With a strike below 1, this adds a whole number of frames from 0 to offsetRandom.
        if (s.offsetRandom > 0)
            offset += std::floor (owner->nextRandomStrike() * (float) (s.offsetRandom + 1));
        // The clamp keeps a negative controller pull from moving the start before frame 0 and
        // bounds the value before the int conversion.
        startPosition = (int) juce::jlimit (0.0, (double) INT_MAX / 2, offset);
    }
}

void QORVoice::startModulation (int note, float velocity)
{
    const auto& s = sound->synthesis;
    const double sr = currentRate();
    for (int f = 0; f < 2; ++f)
    {
        const auto& settings = s.filters[(size_t) f];
        // A cutoff of zero or less means that filter slot is unused for the whole note.
        filterOn[f] = settings.cutoff > 0.0f;
        if (! filterOn[f])
            continue;
        // keytrack is cents per key away from keycenter. Example: keytrack 100, keycenter 60, note
        // 72 and veltrack 0 give 1200 cents, so a 1000 Hz cutoff becomes 2000 Hz.
        const float cents = settings.keytrack * (float) (note - settings.keycenter) + settings.veltrack * velocity;
        filterBaseHz[f] = settings.cutoff * centsToRatio (cents);
        // -1 matches no real cutoff, so the first control period always sets the coefficients.
        appliedCutoff[f] = -1.0f;
        sfzFilters[f].prepare (settings.type, settings.resonance);
    }

    // Each stage adds its velocity term, and start and sustain turn from percent into a clamped
    // 0..1 level.
    auto envelopeTimes = [velocity] (const SFZEnvelopeSettings& e)
    {
        SFZEnvelope::Times t;
        t.delay = e.delay + e.vel2delay * velocity;
        t.attack = e.attack + e.vel2attack * velocity;
        t.hold = e.hold + e.vel2hold * velocity;
        t.decay = e.decay + e.vel2decay * velocity;
        t.release = e.release + e.vel2release * velocity;
        t.start = juce::jlimit (0.0f, 1.0f, e.start / 100.0f);
        t.sustain = juce::jlimit (0.0f, 1.0f, (e.sustain + e.vel2sustain * velocity) / 100.0f);
        return t;
    };
    filterEnvelope.start (envelopeTimes (s.filterEnvelope), sr);
    pitchEnvelope.start (envelopeTimes (s.pitchEnvelope), sr);
    // Depths are in cents; controller pulls are added per block in renderModulated.
    filterEnvelopeDepth = s.filterEnvelope.depth + s.filterEnvelope.vel2depth * velocity;
    pitchEnvelopeDepth = s.pitchEnvelope.depth + s.pitchEnvelope.vel2depth * velocity;

    // Only as many LFOs as the fixed lfos array holds are run.
    lfoCount = juce::jmin ((int) s.lfos.size(), SFZSynthesis::maxLfos);
    for (int i = 0; i < lfoCount; ++i)
    {
        const auto& l = s.lfos[(size_t) i];
        lfos[i].start (l, l.freq + controllerSum (l.freqControllers), sr);
    }
    // The ramps restart from the first control values of this note instead of the previous note's.
    pitchModulation = 1.0f;
    volumeModulation = 1.0f;
    modulationStarted = false;
}

void QORVoice::fadeOut (double seconds) noexcept
{
    // An idle voice has nothing to fade.
    if (envState == idle)
        return;
    // Clearing playsOut lets a release trigger be cut like any other note.
    playsOut = false;
    releaseTime = (float) seconds;
    // This is a linear fall from the current level. Example: level 0.8 at 48 kHz over 0.006 s
    // lasts 288 frames at about 0.00278 per frame. A level of zero gives a zero rate and ends the
    // voice at once below.
    releaseRate = (float) (envLevel / (currentRate() * seconds));
    envState = release;
    // A pending ampeg_delay is dropped so the fade begins now.
    ampDelayFrames = 0;
    if (releaseRate <= 0.0f)
    {
        envLevel = 0.0f;
        envState = idle;
    }
}

void QORVoice::cutOff (SFZOffMode unsetMode)
{
    if (sound == nullptr)
        return;
    // The sound's own off_mode wins. If both it and unsetMode are unset, the note takes its normal
    // release.
    const auto mode = sound->synthesis.offMode == SFZOffMode::unset ? unsetMode : sound->synthesis.offMode;
    switch (mode)
    {
        case SFZOffMode::unset:
        case SFZOffMode::release: stopNote (0.0f, true); break;
        case SFZOffMode::fast: fadeOut (fastOffSeconds); break;
        // off_time is floored at 0.1 ms so fadeOut never divides by zero seconds.
        case SFZOffMode::time: fadeOut (juce::jmax (0.0001, (double) sound->synthesis.offTime)); break;
    }
}

int QORVoice::readModulated (const Playback& p, const double* stepStart, const double* stepDelta, float* left, float* right,
                             int frames, bool& ended) noexcept
{
    ended = false;
    // The position is advanced in a local and stored back only once the loop is done.
    double pos = position;
    int n = 0;
    const std::int16_t* l = p.left;
    const std::int16_t* r = p.right;
    while (n < frames)
    {
        if (pos >= p.stopPoint)
        {
            if (! p.looping)
            {
                // Without a loop, the sample repeats while playsLeft is above 1. The overshoot
                // past stopPoint carries over to startPosition, and a start at or past stopPoint
                // ends the note.
                if (playsLeft <= 1)
                {
                    ended = true;
                    break;
                }
                --playsLeft;
                pos = startPosition + (pos - p.stopPoint);
                if (pos >= p.stopPoint)
                {
                    ended = true;
                    break;
                }
            }
            else
            {
                // Looping wraps the overshoot into the loop. Example: loopStart 1000, loopEnd 2000
                // and pos 2003.5 give 1003.5.
                pos = p.loopStart + std::fmod (pos - p.loopEnd, p.loopLength);
            }
        }
        // Within a control period the step moves by a constant amount per frame.
        const int period = n / controlFrames;
        const int periodEnd = juce::jmin (frames, (period + 1) * controlFrames);
        const double delta = stepDelta[period];
        // The step resumes mid-ramp when this inner loop restarts inside a period after a wrap.
        // Frame n of the period then keeps the same step it would have had without the wrap.
        double step = stepStart[period] + (n - period * controlFrames) * delta;
        if (r == nullptr)
        {
            for (; n < periodEnd && pos < p.stopPoint; ++n)
            {
                // Linear interpolation between frames i and i + 1 reads one frame past each index,
                // so the data must hold a frame after the last index read.
                const int i = (int) pos;
                const float frac = (float) (pos - i);
                left[n] = (float) l[i] + frac * (float) (l[i + 1] - l[i]);
                pos += step;
                step += delta;
            }
        }
        else
        {
            for (; n < periodEnd && pos < p.stopPoint; ++n)
            {
                const int i = (int) pos;
                const float frac = (float) (pos - i);
                left[n] = (float) l[i] + frac * (float) (l[i + 1] - l[i]);
                right[n] = (float) r[i] + frac * (float) (r[i + 1] - r[i]);
                pos += step;
                step += delta;
            }
        }
    }
    position = pos;
    // The count falls short of frames only when the sample ended.
    return n;
}

void QORVoice::renderModulated (juce::AudioBuffer<float>& output, int startSample, int numSamples, const Playback& p)
{
    const auto& s = sound->synthesis;
    const double sr = sampleRate;

    // Controller pulls, LFO depths and rates are taken once per block.
    float lfoPitch[SFZSynthesis::maxLfos], lfoCutoff[SFZSynthesis::maxLfos], lfoVolume[SFZSynthesis::maxLfos];
    bool lfoMoves[SFZSynthesis::maxLfos];
    // Without any pitch source the ratio stays at tuneRatio and the vibrato term is skipped.
    bool pitchMoves = pitchEnvelopeDepth != 0.0f || ! s.pitchEnvelope.depthControllers.empty() || modWheel != 0.0f;
    bool volumeMoves = false;
    for (int i = 0; i < lfoCount; ++i)
    {
        const auto& l = s.lfos[(size_t) i];
        lfoPitch[i] = l.pitch + controllerSum (l.pitchControllers);
        lfoCutoff[i] = l.cutoff + controllerSum (l.cutoffControllers);
        lfoVolume[i] = l.volume + controllerSum (l.volumeControllers);
        // The LFO rate is re-set only for LFOs that have frequency controllers; others keep the
        // rate from the note start.
        if (! l.freqControllers.empty())
            lfos[i].setFrequency (l.freq + controllerSum (l.freqControllers), sr);
        // An LFO that drives nothing is only skipped ahead below, never evaluated.
        lfoMoves[i] = lfoPitch[i] != 0.0f || lfoCutoff[i] != 0.0f || lfoVolume[i] != 0.0f;
        pitchMoves = pitchMoves || lfoPitch[i] != 0.0f;
        volumeMoves = volumeMoves || lfoVolume[i] != 0.0f;
    }
    const float tuneCents = controllerSum (s.tuneControllers);
    const float filterDepth = filterEnvelopeDepth + controllerSum (s.filterEnvelope.depthControllers);
    const float pitchDepth = pitchEnvelopeDepth + controllerSum (s.pitchEnvelope.depthControllers);
    float filterCentsFixed[2];
    for (int f = 0; f < 2; ++f)
        filterCentsFixed[f] = filterOn[f] ? controllerSum (s.filters[(size_t) f].cutoffControllers) : 0.0f;

    // Pan moves with its controllers; the level stays the one the note started with.
    float leftPan = leftGain, rightPan = rightGain;
    // Pan -100..100 maps to an angle from 0 to pi/2. At pan 0 both sides get about 0.707 × level,
    // which keeps constant power.
    if (! s.panControllers.empty())
    {
        const float pan = juce::jlimit (-100.0f, 100.0f, sound->pan + controllerSum (s.panControllers));
        const float angle = (pan + 100.0f) / 200.0f * 1.5707964f;
        leftPan = std::cos (angle) * level;
        rightPan = std::sin (angle) * level;
    }

    const float targetGain = currentControllerGain();
    // The controller gain ramps linearly from last block's value across the whole block. Example:
    // 0.5 to 1.0 over 512 frames is about 0.000977 per frame.
    const float gainStep = (targetGain - controllerGain) / (float) juce::jmax (1, numSamples);
    float gainNow = controllerGain;
    controllerGain = targetGain;

    const bool stereoData = p.right != nullptr;
    const bool stereoOut = output.getNumChannels() >= 2;
    float* outL = output.getWritePointer (0);
    float* outR = stereoOut ? output.getWritePointer (1) : nullptr;
    const double twoPi = juce::MathConstants<double>::twoPi;
    // notePitchFactor scales the block's base step; the modulation ratios then scale this product.
    const double baseStep = p.step * notePitchFactor;
    const float tuneRatio = centsToRatio (tuneCents);

    float leftValues[spanFrames], rightValues[spanFrames], levels[spanFrames], gains[spanFrames];
    double stepStart[controlPoints], stepDelta[controlPoints];
    float cutoffHz[2][controlPoints];
    bool ended = false;
    for (int done = 0; done < numSamples && ! ended;)
    {
        const int wanted = juce::jmin (spanFrames, numSamples - done);

        // Modulator values at the start of each control period; pitch and volume ramp from the
        // previous value to the new one across the period, the filters take one setting each.
        int point = 0;
        for (int c = 0; c < wanted; c += controlFrames, ++point)
        {
            const int length = juce::jmin (controlFrames, wanted - c);
            // Envelopes and LFOs advance by the period length so they stay aligned with the audio
            // frames.
            const float filterEg = filterEnvelope.advance (length);
            const float pitchEg = pitchEnvelope.advance (length);
            float pitchCents = pitchEg * pitchDepth, cutoffCents = filterEg * filterDepth, volumeDb = 0.0f;
            for (int i = 0; i < lfoCount; ++i)
            {
                if (! lfoMoves[i])
                {
                    lfos[i].skip (length);
                    continue;
                }
                const float v = lfos[i].advance (length);
                pitchCents += v * lfoPitch[i];
                cutoffCents += v * lfoCutoff[i];
                volumeDb += v * lfoVolume[i];
            }
            for (int f = 0; f < 2; ++f)
                if (filterOn[f])
                    cutoffHz[f][point] = filterBaseHz[f] * centsToRatio (cutoffCents + filterCentsFixed[f]);

            float ratio = tuneRatio;
            if (pitchMoves)
            {
                ratio *= centsToRatio (pitchCents);
                if (modWheel != 0.0f)
                    ratio *= (float) (1.0 + modWheel * 0.025 * std::sin (vibratoPhase));
            }
            vibratoPhase += length * p.vibratoStep;
            // Wrapping the phase keeps the double small so sin stays precise on long notes.
            if (vibratoPhase >= twoPi)
                vibratoPhase = std::fmod (vibratoPhase, twoPi);
            float volumeGain = 1.0f;
            if (volumeMoves)
                volumeGain = decibelsToGain (volumeDb);
            // The first control point of a note is taken as it is, so pitch and volume do not
            // glide in from 1.0.
            if (! modulationStarted)
            {
                pitchModulation = ratio;
                volumeModulation = volumeGain;
                modulationStarted = true;
            }
            // stepStart already includes one delta, so the last frame of the period lands on the
            // new ratio. Example: from 1.0 to 1.064 over 64 frames gives a delta of 0.001, 1.001
            // at frame 0 and 1.064 at frame 63.
            const double from = pitchModulation, delta = (ratio - from) / length;
            stepStart[point] = baseStep * (from + delta);
            stepDelta[point] = baseStep * delta;
            pitchModulation = ratio;

            if (volumeMoves)
            {
                const float gFrom = volumeModulation, gDelta = (volumeGain - gFrom) / (float) length;
                for (int k = 0; k < length; ++k)
                    gains[c + k] = gFrom + gDelta * (float) (k + 1);
                volumeModulation = volumeGain;
            }
        }

        bool sampleEnded = false, envelopeEnded = false;
        const int read = readModulated (p, stepStart, stepDelta, leftValues, rightValues, wanted, sampleEnded);
        // The envelope runs only over the frames the sample gave. It may stop earlier, and frames
        // then counts only what sounds.
        const int frames = renderEnvelope (levels, read, envelopeEnded);
        ended = sampleEnded || envelopeEnded;

        // Filters first, one setting per control period, then the amplitude.
        for (int f = 0; f < 2; ++f)
        {
            if (! filterOn[f])
                continue;
            for (int c = 0, pt = 0; c < frames; c += controlFrames, ++pt)
            {
                const int length = juce::jmin (controlFrames, frames - c);
                // Coefficients are recomputed only when the cutoff moved since the last period.
                if (cutoffHz[f][pt] != appliedCutoff[f])
                {
                    sfzFilters[f].setCutoff (cutoffHz[f][pt], sr);
                    appliedCutoff[f] = cutoffHz[f][pt];
                }
                // The last argument selects the channel, so left and right keep separate filter
                // state.
                sfzFilters[f].process (leftValues + c, length, 0);
                if (stereoData)
                    sfzFilters[f].process (rightValues + c, length, 1);
            }
        }

        if (volumeMoves)
            juce::FloatVectorOperations::multiply (levels, gains, frames);
        // 1/32768 brings 16-bit values to about ±1.
        float scale = ccVolume * (1.0f / 32768.0f);
        if (gainStep != 0.0f)
        {
            for (int k = 0; k < frames; ++k)
            {
                gainNow += gainStep;
                levels[k] *= gainNow;
            }
        }
        else
        {
            // A constant controller gain folds into the scale instead of a per-frame multiply.
            scale *= gainNow;
        }
        juce::FloatVectorOperations::multiply (leftValues, levels, frames);
        if (stereoData)
            juce::FloatVectorOperations::multiply (rightValues, levels, frames);

        const float leftScale = scale * leftPan, rightScale = scale * rightPan;
        // Mono data feeds the same values to the right output.
        const float* rightOut = stereoData ? rightValues : leftValues;
        float* toLeft = outL + startSample + done;
        if (stereoOut)
        {
            juce::FloatVectorOperations::addWithMultiply (toLeft, leftValues, leftScale, frames);
            juce::FloatVectorOperations::addWithMultiply (outR + startSample + done, rightOut, rightScale, frames);
        }
        else
        {
            // With a single output channel, both pan sides are averaged into it.
            juce::FloatVectorOperations::addWithMultiply (toLeft, leftValues, 0.5f * leftScale, frames);
            juce::FloatVectorOperations::addWithMultiply (toLeft, rightOut, 0.5f * rightScale, frames);
        }
        done += frames;
    }

    // The voice is freed only after the last frames are written.
    if (ended)
        freeVoice();
}
