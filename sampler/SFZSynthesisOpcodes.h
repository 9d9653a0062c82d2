// Reading of the synthesis opcodes (filters, envelopes, LFOs, velocity and crossfade shaping,
// bend, polyphony, delays, offsets, controller pulls) and of <curve> headers.
#pragma once
#include "sampler/SFZRegion.h"
#include <juce_core/juce_core.h>
#include <map>

namespace sfzsynthesisopcodes
{
/** Reads one opcode into the region when it is a synthesis opcode; false for any other name. */
bool read (const juce::String& name, const juce::String& value, RegionState& region);

/** True when `read` takes the name. */
bool isSynthesisOpcode (const juce::String& name);

/** True for the opcodes of a <curve> header (curve_index, v000 .. v127). */
bool isCurveOpcode (const juce::String& name);

/** The points of a <curve> header as written, turned into a full curve when the header ends. */
struct CurveHeader
{
    int index = -1;
    std::map<int, float> points;

    void read (const juce::String& name, const juce::String& value);
    SFZCurve toCurve() const;
};

/** The built-in curve of an index (linear from 0 to 1 for indices without one). */
SFZCurve builtinCurve (int index);
} // namespace sfzsynthesisopcodes
