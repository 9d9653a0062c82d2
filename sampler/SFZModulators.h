// The control-rate modulators of a voice: a delay-attack-hold-decay-sustain-release envelope with
// a start level, and an LFO with delay, fade-in, phase and wave. Both advance by whole frames, so
// their stages begin on the frame their times name.
#pragma once
#include "sampler/SFZSynthesis.h"
#include <cmath>

class SFZEnvelope
{
public:
    struct Times
    {
        double delay = 0.0, attack = 0.0, hold = 0.0, decay = 0.0, release = 0.0; // seconds
        float start = 0.0f, sustain = 1.0f;                                        // 0..1
    };

    // Restarts from the delay stage at level 0, whatever the envelope was doing. Zero-length
    // stages are passed through at once, so with no delay, attack or hold the envelope starts in
    // decay at level 1.
    void start (const Times& t, double sampleRate) noexcept
    {
        rate = sampleRate;
        times = t;
        value = 0.0f;
        enter (Stage::delay);
    }

    // The release ramps from the current level, not from sustain, so a note released mid-attack
    // fades from where it had got to. Once the envelope is done, release does nothing.
    void release() noexcept
    {
        if (stage != Stage::done)
            enter (Stage::release);
    }

    /** The level now, then moves `frames` frames on. */
    float advance (int frames) noexcept
    {
        const float now = value;
        // Sustain and done have no length and end the walk. Any other stage either absorbs the
        // rest of the span on its slope, or is used up and handed on with next(), which sets the
        // new stage's exact starting level. Example: a 480-frame attack and a 512-frame span put
        // 32 frames into hold at level 1.
        while (frames > 0 && stage != Stage::sustain && stage != Stage::done)
        {
            // When frames equals left, the stage ends here rather than ramping to within a
            // rounding error of its target.
            if (frames < left)
            {
                value += slope * (float) frames;
                left -= frames;
                return now;
            }
            frames -= left;
            next();
        }
        return now;
    }

private:
    enum class Stage { delay, attack, hold, decay, sustain, release, done };

    // Seconds are rounded to whole frames; zero or negative times give an empty stage.
    int framesOf (double seconds) const noexcept { return seconds > 0.0 ? (int) std::lround (seconds * rate) : 0; }

    void enter (Stage s) noexcept
    {
        stage = s;
        slope = 0.0f;
        switch (s)
        {
            case Stage::delay: value = 0.0f; left = framesOf (times.delay); break;
            case Stage::attack:
                value = times.start;
                left = framesOf (times.attack);
                slope = left > 0 ? (1.0f - value) / (float) left : 0.0f;
                break;
            case Stage::hold: value = 1.0f; left = framesOf (times.hold); break;
            case Stage::decay:
                value = 1.0f;
                left = framesOf (times.decay);
                slope = left > 0 ? (times.sustain - 1.0f) / (float) left : 0.0f;
                break;
            case Stage::sustain: value = times.sustain; break;
            case Stage::release:
                left = framesOf (times.release);
                slope = left > 0 ? -value / (float) left : 0.0f;
                break;
            case Stage::done: value = 0.0f; break;
        }
        // An empty stage steps on at once, recursing through each following empty stage. Sustain
        // and done are excluded so the chain stops there.
        if (left <= 0 && s != Stage::sustain && s != Stage::done)
            next();
    }

    void next() noexcept
    {
        switch (stage)
        {
            case Stage::delay: enter (Stage::attack); break;
            case Stage::attack: enter (Stage::hold); break;
            case Stage::hold: enter (Stage::decay); break;
            case Stage::decay: enter (Stage::sustain); break;
            case Stage::release: enter (Stage::done); break;
            default: break;
        }
    }

    Times times;
    double rate = 48000.0;
    Stage stage = Stage::done;
    // slope is the change per frame over the current stage; left counts that stage's remaining
    // frames.
    float value = 0.0f, slope = 0.0f;
    int left = 0;
};

class SFZLfo
{
public:
    void start (const SFZLfoSettings& s, float frequencyHz, double sampleRate) noexcept
    {
        wave = s.wave;
        // Phase is in cycles, kept in [0, 1). step is cycles per frame: 5 Hz at 48000 Hz gives
        // about 0.000104.
        phase = s.phase - std::floor (s.phase);
        step = frequencyHz / sampleRate;
        delayLeft = s.delay > 0.0f ? (int) std::lround (s.delay * sampleRate) : 0;
        fadeFrames = s.fade > 0.0f ? (int) std::lround (s.fade * sampleRate) : 0;
        fadeDone = 0;
    }

    void setFrequency (float frequencyHz, double sampleRate) noexcept { step = frequencyHz / sampleRate; }

    /** Moves `frames` frames on without computing a value (an LFO that moves nothing now). */
    void skip (int frames) noexcept
    {
        // Delay, fade and phase move exactly as in advance, so an LFO that starts to matter later
        // continues where it would have been.
        if (advanceDelay (frames))
            return;
        if (fadeDone < fadeFrames)
            fadeDone += frames;
        phase += step * frames;
        phase -= std::floor (phase);
    }

    /** The value (-1 .. 1, scaled by the fade-in) now, then moves `frames` frames on. */
    float advance (int frames) noexcept
    {
        if (advanceDelay (frames))
            return 0.0f;
        float fade = 1.0f;
        if (fadeDone < fadeFrames)
        {
            // The fade is read at the start of each span and rises linearly. Once fadeDone reaches
            // fadeFrames it stays at 1.
            fade = (float) fadeDone / (float) fadeFrames;
            fadeDone += frames;
        }
        const float now = shape ((float) phase) * fade;
        phase += step * frames;
        phase -= std::floor (phase);
        return now;
    }

private:
    /** Counts the delay down; true while it lasts (frames is what is left after it). */
    bool advanceDelay (int& frames) noexcept
    {
        if (delayLeft <= 0)
            return false;
        const int waited = frames < delayLeft ? frames : delayLeft;
        delayLeft -= waited;
        frames -= waited;
        // When the delay ends inside the span, the leftover frames go on to move the phase.
        // Example: delayLeft 100 and 256 frames leave 156 to run. A span ending exactly at the
        // delay's end still counts as delayed.
        return delayLeft > 0 || frames == 0;
    }

    float shape (float p) const noexcept
    {
        switch (wave)
        {
            // Triangle: from 0 up to 1 at a quarter cycle, down to -1 at three quarters, then back
            // to 0.
            case 0: return p < 0.25f ? 4.0f * p : p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f;
            // Pulses high for 75, 50, 25 and 12.5 percent of the cycle in turn. 6 and 7 are rising
            // and falling saws. Any other wave, including the default 1, is a sine.
            case 2: return p < 0.75f ? 1.0f : -1.0f;
            case 3: return p < 0.5f ? 1.0f : -1.0f;
            case 4: return p < 0.25f ? 1.0f : -1.0f;
            case 5: return p < 0.125f ? 1.0f : -1.0f;
            case 6: return 2.0f * p - 1.0f;
            case 7: return 1.0f - 2.0f * p;
            default: return std::sin (6.2831853f * p);
        }
    }

    int wave = 1;
    double phase = 0.0, step = 0.0;
    int delayLeft = 0, fadeFrames = 0, fadeDone = 0;
};
