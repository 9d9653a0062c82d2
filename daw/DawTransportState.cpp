// Clamped stores of the timeline's tempo, signature and seek request.
#include "daw/DawTransportState.h"

#include <algorithm>
#include <cmath>

void DawTransportState::setBpm (double value) noexcept
{
    // A NaN or infinite tempo stores 120 before the clamp; a finite one is held to 20..300, so 400
    // stores 300 and 10 stores 20.
    bpm = std::clamp (std::isfinite (value) ? value : 120.0, 20.0, 300.0);
}

void DawTransportState::setTimeSignature (int numerator, int denominator) noexcept
{
    // Each part is checked alone: (7, 3) stores 7 and keeps the old denominator.
    if (isValidNumerator (numerator))
        timeSigNumerator = numerator;
    if (isValidDenominator (denominator))
        timeSigDenominator = denominator;
}

void DawTransportState::seekBeats (double beats) noexcept
{
    // Only NaN falls back to 0; an infinite target clamps to a bound instead (minus infinity to 0,
    // plus infinity to maxPositionBeats).
    seekTargetBeats = std::isnan (beats) ? 0.0 : std::clamp (beats, 0.0, maxPositionBeats);
    seekPending = true;
}

void DawTransportState::setLoopRegion (double startBeats, double endBeats) noexcept
{
    // The ends are not reordered: (8, 2) is stored as given.
    loopStartBeats = std::isnan (startBeats) ? 0.0 : std::clamp (startBeats, 0.0, maxPositionBeats);
    loopEndBeats = std::isnan (endBeats) ? 0.0 : std::clamp (endBeats, 0.0, maxPositionBeats);
}
