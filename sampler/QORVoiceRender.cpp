// The audio-thread side of a sampler voice: filter setup, envelope segments and sample playback,
// rendered a span of frames at a time.
#include "sampler/QORSound.h"
#include "sampler/QORSynthesiser.h"
#include "sampler/QORVoice.h"
#include <cmath>

namespace
{
// Frames rendered per pass; the scratch buffers live on the stack.
constexpr int spanFrames = 256;

/** Frames a linear envelope segment can run before it may reach its target. Half the estimate,
    so that rounding in the running float sum never carries it past the target unchecked. */
int safeSpan (float distance, float rate, int limit) noexcept
{
    if (! (rate > 0.0f) || ! (distance > 0.0f))
        return 0;
    const float frames = 0.5f * distance / rate;
    return frames >= (float) limit ? limit : (int) frames;
}

/** A running sum, frame by frame, exactly as single envelope steps would produce it. */
float ramp (float* levels, int count, float level, float delta) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        level += delta;
        levels[k] = level;
    }
    return level;
}

/** The low-pass in transposed direct form II over a span, in place. */
void runLowPass (float* x, int count, float b0, float b1, float b2, float a1, float a2, float& z1, float& z2) noexcept
{
    float s1 = z1, s2 = z2;
    for (int k = 0; k < count; ++k)
    {
        const float in = x[k];
        const float y = b0 * in + s1;
        s1 = s2 + b1 * in - a1 * y;
        s2 = b2 * in - a2 * y;
        x[k] = y;
    }
    z1 = s1;
    z2 = s2;
}
} // namespace

void QORVoice::updateFilter()
{
    const double sr = sampleRate;
    float c = juce::jmax (cutoff, 0.0f);
    if (brightness < 126.0f)
    {
        const float b = 150.0f * std::pow (120.0f, brightness / 127.0f);
        if (cutoff > 0.0f && b > 0.0f)
            c = juce::jmin (b, c);
        else if (cutoff > 0.0f)
            c = cutoff;
        else
            c = b;
    }

    const bool active = resonance > 5.0f || c > 0.0f;
    if (! active)
    {
        filters[0].setCoefficients (false, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        filters[1].setCoefficients (false, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }

    const double fc = juce::jlimit (60.0, 0.45 * sr, c <= 0.0f ? 18000.0 : (double) c);
    const double q = 0.707 + 4.3 * resonance / 127.0;
    const double k = 1.0 / std::tan (juce::MathConstants<double>::pi * fc / sr);
    const double b0 = 1.0 / (1.0 + k / q + k * k);
    const double a1 = 2.0 * b0 * (1.0 - k * k);
    const double a2 = b0 * (1.0 - k / q + k * k);
    for (auto& f : filters)
        f.setCoefficients (true, (float) b0, (float) (2.0 * b0), (float) b0, (float) a1, (float) a2);
}

bool QORVoice::stepEnvelope() noexcept
{
    switch (envState)
    {
        case attack:
            envLevel += attackRate;
            if (envLevel >= 1.0f)
            {
                envLevel = 1.0f;
                envState = decayRate > 0.0f ? decay : sustain;
            }
            return true;
        case decay:
            envLevel -= decayRate;
            if (envLevel <= sustainLevel)
            {
                envLevel = sustainLevel;
                envState = sustain;
            }
            return true;
        case sustain:
            envLevel = sustainLevel;
            return true;
        case release:
            envLevel -= releaseRate;
            if (envLevel <= 0.0f)
            {
                envLevel = 0.0f;
                envState = idle;
                return false;
            }
            return true;
        default:
            envLevel = 0.0f;
            return false;
    }
}

int QORVoice::renderEnvelope (float* levels, int frames, bool& ended) noexcept
{
    ended = false;
    int n = 0;
    if (ampDelayFrames > 0)
    {
        // ampeg_delay: the sample runs on while the envelope has not begun.
        n = juce::jmin (ampDelayFrames, frames);
        juce::FloatVectorOperations::fill (levels, 0.0f, n);
        ampDelayFrames -= n;
    }
    while (n < frames)
    {
        // The bulk of a segment as a plain ramp; the frames near its end go through single steps,
        // which own the stage changes.
        const int left = frames - n;
        int span = 0;
        switch (envState)
        {
            case attack:
                span = safeSpan (1.0f - envLevel, attackRate, left);
                envLevel = ramp (levels + n, span, envLevel, attackRate);
                break;
            case decay:
                span = safeSpan (envLevel - sustainLevel, decayRate, left);
                envLevel = ramp (levels + n, span, envLevel, -decayRate);
                break;
            case release:
                span = safeSpan (envLevel, releaseRate, left);
                envLevel = ramp (levels + n, span, envLevel, -releaseRate);
                break;
            case sustain:
                envLevel = sustainLevel;
                juce::FloatVectorOperations::fill (levels + n, sustainLevel, left);
                return frames;
            default:
                break;
        }

        n += span;
        if (n == frames)
            break;
        const bool continues = stepEnvelope();
        levels[n++] = envLevel;
        if (! continues)
        {
            ended = true;
            break;
        }
    }
    return n;
}

int QORVoice::readSample (const Playback& p, float* left, float* right, int frames, bool& ended) noexcept
{
    ended = false;
    const double twoPi = juce::MathConstants<double>::twoPi;
    const bool vibrato = modWheel != 0.0f;
    double pos = position;
    int n = 0;
    while (n < frames)
    {
        if (pos >= p.stopPoint)
        {
            if (! p.looping)
            {
                if (playsLeft <= 1)
                {
                    ended = true;
                    break;
                }
                --playsLeft; // count= plays the sample again without restarting the envelope
                pos = startPosition + (pos - p.stopPoint);
                if (pos >= p.stopPoint)
                {
                    ended = true;
                    break;
                }
            }
            else
            {
                pos = p.loopStart + std::fmod (pos - p.loopEnd, p.loopLength);
            }
        }

        // Below the stop point i + 1 is always inside the playable part, so the loops need no
        // clamping; the only test left per frame is the stop point itself.
        const std::int16_t* l = p.left;
        const std::int16_t* r = p.right;
        if (vibrato)
        {
            for (; n < frames && pos < p.stopPoint; ++n)
            {
                const int i = (int) pos;
                const float frac = (float) (pos - i);
                left[n] = (float) l[i] + frac * (float) (l[i + 1] - l[i]);
                if (r != nullptr)
                    right[n] = (float) r[i] + frac * (float) (r[i + 1] - r[i]);
                vibratoPhase += p.vibratoStep;
                if (vibratoPhase > twoPi)
                    vibratoPhase -= twoPi;
                pos += p.step * (1.0 + modWheel * 0.025 * std::sin (vibratoPhase)) * notePitchFactor;
            }
        }
        else
        {
            const double step = p.step * notePitchFactor;
            const int from = n;
            if (r == nullptr)
            {
                for (; n < frames && pos < p.stopPoint; ++n)
                {
                    const int i = (int) pos;
                    const float frac = (float) (pos - i);
                    left[n] = (float) l[i] + frac * (float) (l[i + 1] - l[i]);
                    pos += step;
                }
            }
            else
            {
                for (; n < frames && pos < p.stopPoint; ++n)
                {
                    const int i = (int) pos;
                    const float frac = (float) (pos - i);
                    left[n] = (float) l[i] + frac * (float) (l[i + 1] - l[i]);
                    right[n] = (float) r[i] + frac * (float) (r[i + 1] - r[i]);
                    pos += step;
                }
            }
            // The vibrato keeps its phase running, so that a later mod-wheel move continues it.
            vibratoPhase = std::fmod (vibratoPhase + (n - from) * p.vibratoStep, twoPi);
        }
    }
    position = pos;
    return n;
}

void QORVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (sound == nullptr)
        return;

    if (startDelayFrames > 0)
    {
        // delay=: the note begins this many frames after its note-on.
        const int wait = juce::jmin (startDelayFrames, numSamples);
        startDelayFrames -= wait;
        startSample += wait;
        numSamples -= wait;
        if (numSamples == 0)
            return;
    }

    const auto* data = sound->data.get();
    if (data == nullptr || data->numSamples < 2)
    {
        freeVoice();
        return;
    }

    // end= shortens the playable part; a negative end makes a silent region that only cuts others.
    const int last = juce::jmin (data->numSamples - 1, sound->end);
    if (last < 1)
    {
        freeVoice();
        return;
    }

    const double sr = currentRate();
    const int loopEnd = (sound->loopEnd >= 1 && sound->loopEnd <= last) ? sound->loopEnd : last;
    const int loopStart = loopEnd < 2 ? 0 : juce::jlimit (0, juce::jmax (loopEnd - 1, 0), sound->loopStart);
    const bool looping = soundLoops && loopStart < loopEnd;

    const float rate = owner != nullptr ? owner->playbackRate.load (std::memory_order_acquire) : 1.0f;
    const bool stereoData = data->numChannels == 2;
    const Playback playback { data->leftSamples.data(),
                              stereoData ? data->rightSamples.data() : nullptr,
                              (double) (looping ? loopEnd : last),
                              (double) loopStart,
                              (double) loopEnd,
                              (double) (loopEnd - loopStart),
                              looping,
                              (double) rate * pitchRatio * pitchBendRatio,
                              juce::MathConstants<double>::twoPi * 6.0 / sr };

    if (sound->modulated)
    {
        renderModulated (output, startSample, numSamples, playback);
        return;
    }

    updateFilter();

    // Controller gain glides over the block from its last value, so moving a controller does not
    // click.
    const float targetGain = currentControllerGain();
    const float gainStep = (targetGain - controllerGain) / (float) juce::jmax (1, numSamples);
    float gainNow = controllerGain;
    controllerGain = targetGain;

    // The biquads run on local copies; their states are written back under the spin locks.
    LowPass& fl = filters[0];
    LowPass& fr = filters[1];
    const bool filtered = fl.active;
    float lz1 = fl.z1, lz2 = fl.z2, rz1 = fr.z1, rz2 = fr.z2;

    const bool stereoOut = output.getNumChannels() >= 2;
    float* outL = output.getWritePointer (0);
    float* outR = stereoOut ? output.getWritePointer (1) : nullptr;

    float leftValues[spanFrames], rightValues[spanFrames], levels[spanFrames];
    bool ended = false;
    for (int done = 0; done < numSamples && ! ended;)
    {
        bool sampleEnded = false, envelopeEnded = false;
        const int wanted = juce::jmin (spanFrames, numSamples - done);
        const int read = readSample (playback, leftValues, rightValues, wanted, sampleEnded);
        const int frames = renderEnvelope (levels, read, envelopeEnded);
        ended = sampleEnded || envelopeEnded;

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
            scale *= gainNow;
        }

        float leftScale = scale * leftGain, rightScale = scale * rightGain;
        juce::FloatVectorOperations::multiply (leftValues, levels, frames);
        if (stereoData)
            juce::FloatVectorOperations::multiply (rightValues, levels, frames);

        const float* leftOut = leftValues;
        const float* rightOut = stereoData ? rightValues : leftValues;
        if (filtered)
        {
            // Each channel has its own filter state, so mono data splits before filtering.
            if (! stereoData)
                juce::FloatVectorOperations::copy (rightValues, leftValues, frames);
            juce::FloatVectorOperations::multiply (leftValues, leftScale, frames);
            juce::FloatVectorOperations::multiply (rightValues, rightScale, frames);
            runLowPass (leftValues, frames, fl.b0, fl.b1, fl.b2, fl.a1, fl.a2, lz1, lz2);
            runLowPass (rightValues, frames, fr.b0, fr.b1, fr.b2, fr.a1, fr.a2, rz1, rz2);
            rightOut = rightValues;
            leftScale = rightScale = 1.0f;
        }

        float* toLeft = outL + startSample + done;
        if (stereoOut)
        {
            juce::FloatVectorOperations::addWithMultiply (toLeft, leftOut, leftScale, frames);
            juce::FloatVectorOperations::addWithMultiply (outR + startSample + done, rightOut, rightScale, frames);
        }
        else if (leftOut == rightOut)
        {
            juce::FloatVectorOperations::addWithMultiply (toLeft, leftOut, 0.5f * (leftScale + rightScale), frames);
        }
        else
        {
            juce::FloatVectorOperations::addWithMultiply (toLeft, leftOut, 0.5f * leftScale, frames);
            juce::FloatVectorOperations::addWithMultiply (toLeft, rightOut, 0.5f * rightScale, frames);
        }
        done += frames;
    }

    if (filtered)
    {
        {
            const juce::SpinLock::ScopedLockType sl (fl.lock);
            fl.z1 = lz1;
            fl.z2 = lz2;
        }
        const juce::SpinLock::ScopedLockType sl (fr.lock);
        fr.z1 = rz1;
        fr.z2 = rz2;
    }

    if (ended)
        freeVoice();
}
