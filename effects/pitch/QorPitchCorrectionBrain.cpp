// Nearest allowed note search.
#include "effects/pitch/QorPitchCorrectionBrain.h"

#include <cmath>

int QorPitchCorrectionBrain::nearestAllowed (float midiPitch, int key) noexcept
{
    const auto h = (int) std::round (midiPitch);
    int best = -1;
    float bestDistance = 0.0f;
    // Scanning upward with a strict < keeps the lower note on a tie. In C major (key 1), 64.5
    // rounds to 65; 64 and 65 are both 0.5 away, and 64 is returned.
    for (int note = h - 2; note <= h + 2; ++note)
    {
        if (! isAllowed (note, key))
            continue;
        const auto distance = std::abs (midiPitch - (float) note);
        if (best < 0 || distance < bestDistance)
        {
            best = note;
            bestDistance = distance;
        }
    }
    return best;
}
