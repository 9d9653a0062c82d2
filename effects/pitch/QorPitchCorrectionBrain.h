// Which notes a correction key allows: every note for key 0, otherwise the major scale whose
// tonic is C (key 1) through B (key 12).
#pragma once

class QorPitchCorrectionBrain
{
public:
    static constexpr int majorMask[12] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };

    static bool isAllowed (int note, int key) noexcept
    {
        if (key == 0)
            return true;
        const auto degree = ((note - (key - 1)) % 12 + 12) % 12;
        return majorMask[degree] != 0;
    }

    /** The allowed note among h-2..h+2 (h = nearest semitone) closest to the sung pitch m; the
        lower one on a tie. -1 when none is allowed (cannot happen for a major scale). */
    static int nearestAllowed (float midiPitch, int key) noexcept;
};
