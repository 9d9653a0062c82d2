// Bar numbering and name writing of the status report.
#include "daw/DawStatusReport.h"

#include "daw/DawJsonText.h"

#include <algorithm>
#include <cmath>

// Worked example in 4/4 (q = 1, four beats a bar): 9.5 beats gives k = 2, r = 1.5, j = 1, so bar
// 3, beat 2, tick 480. Negative or non-finite beats read as 0.
DawBarPosition dawBarPosition (double beats, int numerator, int denominator) noexcept
{
    const int n = std::max (numerator, 1);
    const double q = 4.0 / std::max (denominator, 1);
    const double b = std::isfinite (beats) ? std::max (beats, 0.0) : 0.0;
    const double barBeats = q * n;
    const double k = std::floor (b / barBeats);
    const double r = b - k * barBeats;
    // The min keeps a remainder that rounds up to a whole bar from naming a beat past the
    // numerator.
    const int j = std::min ((int) std::floor (r / q), n - 1);

    DawBarPosition position;
    position.bar = (int) k + 1;
    position.beat = j + 1;
    position.tick = std::max ((int) std::floor ((r - j * q) * 960.0), 0);
    return position;
}

juce::String dawStatusName (const juce::String& name)
{
    return dawjson::quoted (name.replaceCharacter ('"', '\''));
}
