// The audio-thread side of a sampler voice: filter setup, envelope steps and sample playback.
#include "sampler/QORSound.h"
#include "sampler/QORSynthesiser.h"
#include "sampler/QORVoice.h"
#include <cmath>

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

void QORVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (sound == nullptr)
        return;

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
    const bool loopRequested = sound->loopMode.containsIgnoreCase ("loop_continuous")
                               || sound->loopMode.containsIgnoreCase ("loop_sustain");
    const int loopEnd = (sound->loopEnd >= 1 && sound->loopEnd <= last) ? sound->loopEnd : last;
    const int loopStart = loopEnd < 2 ? 0 : juce::jlimit (0, juce::jmax (loopEnd - 1, 0), sound->loopStart);
    const bool looping = loopRequested && loopStart < loopEnd;
    const double stopPoint = looping ? loopEnd : last;
    const double loopLength = loopEnd - loopStart;

    updateFilter();

    const float rate = owner != nullptr ? owner->playbackRate.load (std::memory_order_acquire) : 1.0f;
    const double baseStep = (double) rate * pitchRatio * pitchBendRatio;
    const double vibratoStep = juce::MathConstants<double>::twoPi * 6.0 / sr;

    // Controller gain glides over the block from its last value, so moving a controller does not
    // click.
    const float targetGain = currentControllerGain();
    const float gainStep = (targetGain - controllerGain) / (float) juce::jmax (1, numSamples);
    float gainNow = controllerGain;
    controllerGain = targetGain;

    const std::int16_t* leftData = data->leftSamples.data();
    const std::int16_t* rightData = data->numChannels == 2 ? data->rightSamples.data() : leftData;

    // The biquads run on local copies; their states are written back under the spin locks.
    LowPass& fl = filters[0];
    LowPass& fr = filters[1];
    const bool filtered = fl.active;
    float lz1 = fl.z1, lz2 = fl.z2, rz1 = fr.z1, rz2 = fr.z2;

    const bool stereoOut = output.getNumChannels() >= 2;
    float* outL = output.getWritePointer (0);
    float* outR = stereoOut ? output.getWritePointer (1) : nullptr;

    bool ended = false;
    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        if (position >= stopPoint)
        {
            if (! looping)
            {
                if (playsLeft <= 1)
                {
                    ended = true;
                    break;
                }
                --playsLeft; // count= plays the sample again without restarting the envelope
                position = startPosition + (position - stopPoint);
                if (position >= stopPoint)
                {
                    ended = true;
                    break;
                }
            }
            else
            {
                position = loopStart + std::fmod (position - loopEnd, loopLength);
            }
        }

        const int i = juce::jlimit (0, last, (int) position);
        const int j = (looping && i >= loopEnd) ? loopStart : juce::jmin (i + 1, last);
        const float frac = (float) (position - i);

        vibratoPhase += vibratoStep;
        if (vibratoPhase > juce::MathConstants<double>::twoPi)
            vibratoPhase -= juce::MathConstants<double>::twoPi;

        const bool continues = stepEnvelope();

        gainNow += gainStep;
        const float amp = ccVolume * envLevel * gainNow * (1.0f / 32768.0f);
        const float xl = (float) leftData[i] + frac * (float) (leftData[j] - leftData[i]);
        const float xr = (float) rightData[i] + frac * (float) (rightData[j] - rightData[i]);
        float left = amp * xl * leftGain;
        float right = amp * xr * rightGain;

        if (filtered)
        {
            const float yl = fl.b0 * left + lz1;
            lz1 = lz2 + fl.b1 * left - fl.a1 * yl;
            lz2 = fl.b2 * left - fl.a2 * yl;
            const float yr = fr.b0 * right + rz1;
            rz1 = rz2 + fr.b1 * right - fr.a1 * yr;
            rz2 = fr.b2 * right - fr.a2 * yr;
            left = yl;
            right = yr;
        }

        if (stereoOut)
        {
            outL[n] += left;
            outR[n] += right;
        }
        else
        {
            outL[n] += (left + right) * 0.5f;
        }

        // Without mod wheel the vibrato factor is exactly 1; skipping the sine saves most of the
        // per-frame cost.
        const double vibrato = modWheel != 0.0f ? 1.0 + modWheel * 0.025 * std::sin (vibratoPhase) : 1.0;
        position += baseStep * vibrato * notePitchFactor;

        if (! continues)
        {
            ended = true;
            break;
        }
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
